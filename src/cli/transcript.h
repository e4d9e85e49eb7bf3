// The session transcript file (--trace): what a user attaches to a bug report. Every report the
// device link moves, every log line and every change of the window, one line each in the order
// they happened (line forms: transcript_format.h).
//
// Threads: lines come from the UI thread and the update worker; each line is added whole under
// one lock.
//
// When lines reach the file: a fast update moves several lines per step and tens of thousands of
// steps, and a write per line was most of its time. While a dialog session holds the lines back
// (HoldLines), they are kept in memory and written out together, whole lines in one write:
// - when the device link is about to wait for the controller's answer (OnReadWaiting), so a
//   step is on disk before the updater blocks, and a hung controller leaves a transcript that
//   shows everything up to the request it does not answer;
// - when a user is asked something (Flush), for the same reason;
// - when kMaxHeldBytes have gathered, so memory stays bounded;
// - when holding ends and when the transcript is destroyed or asked for WriteError.
// Holding is limited to a session because only there Ctrl-C, SIGTERM and SIGHUP arrive as bytes
// in a pipe (interrupt_pipe.h) and the program ends through its normal exit, which ends holding;
// an exception thrown out of a session unwinds through the same end. Outside one a signal ends
// the process where it stands, so every line is written at once, as the transcript always did.
// Only a process killed outright (SIGKILL, a crash) loses the lines of its last step; what was
// written is whole lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid.h"

class CTranscript : public IHidTraceSink {
public:
    // Creates or empties the file (output_file.h says which it refuses). Null, with the reason
    // in *reason, when it cannot.
    static std::unique_ptr<CTranscript> Create(const std::string& path,
                                               const std::vector<std::string>& inputs,
                                               std::string* reason);
    // Writes what is still held.
    ~CTranscript() override;
    CTranscript(const CTranscript&) = delete;
    CTranscript& operator=(const CTranscript&) = delete;

    // One rendered line, without its line break.
    void Append(const std::string& line);

    // true: lines are kept until one of the moments above; false: what is held is written now,
    // and every later line as it comes.
    void HoldLines(bool hold);
    // Writes the lines held so far.
    void Flush();

    void OnOutputReport(const uint8_t* report, size_t length) override;
    void OnInputReport(const uint8_t* report, size_t length) override;
    void OnReadFailed(uint32_t code) override;
    void OnReadWaiting() override;

    // The system's error number of the first line that could not be written (a full disk), or
    // 0: a transcript cut short must not pass for a whole one. Writes what is held first.
    int WriteError();

    // Held lines beyond this many bytes are written without waiting for a step to end.
    static constexpr size_t kMaxHeldBytes = 64 * 1024;

private:
    explicit CTranscript(std::FILE* file);
    void WriteHeld();  // m_Lock held

    std::mutex m_Lock;
    std::FILE* m_File;  // owned
    std::string m_Held;
    bool m_Holding = false;
    int m_WriteError = 0;
};
