// The session transcript file (--trace): what a user attaches to a bug report. A header (the
// program, its command line, the date) and then every report the device link moves, every log
// line, every change of the window and every controller a search found, one line each in the
// order they happened, each with its time (line forms: transcript_format.h).
//
// Times: each line is timed as it is added, under the lock that puts it in its place, so the
// times in the file never go back even when two threads add lines at once. The device link adds
// a report as it hands it to the write and as the read returns, so that is when those are timed.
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

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid.h"

// What the header says of the run that writes the transcript.
struct TranscriptOrigin {
    std::string program;                 // its name and version: "tolvex-cli 2.0.0"
    std::vector<std::string> arguments;  // the command line, the program as started first
};

class CTranscript : public IHidTraceSink {
public:
    // Creates or empties the file (output_file.h says which it refuses) and writes the header;
    // the times of the lines count from here. Null, with the reason in *reason, when it cannot.
    static std::unique_ptr<CTranscript> Create(const std::string& path,
                                               const std::vector<std::string>& inputs,
                                               const TranscriptOrigin& origin,
                                               std::string* reason);
    // Writes what is still held.
    ~CTranscript() override;
    CTranscript(const CTranscript&) = delete;
    CTranscript& operator=(const CTranscript&) = delete;

    // One rendered event line without its time (transcript_format.h) and without its line
    // break; it is timed now.
    void Append(const std::string& line);

    // true: lines are kept until one of the moments above; false: what is held is written now,
    // and every later line as it comes.
    void HoldLines(bool hold);
    // Writes the lines held so far.
    void Flush();

    void OnOutputReport(const uint8_t* report, size_t length) override;
    void OnInputReport(const uint8_t* report, size_t length) override;
    void OnReadFailed(uint32_t code) override;
    void OnWriteFailed(uint32_t code, const uint8_t* report, size_t length) override;
    void OnReadWaiting() override;
    void OnControllerFound(const std::string& path, int row, const SupportedDevice& device) override;
    void OnControllerRemoved() override;
    void OnWriteTaken(const uint8_t* report, size_t length) override;

    // The system's error number of the first line that could not be written (a full disk), or
    // 0: a transcript cut short must not pass for a whole one. Writes what is held first.
    int WriteError();

    // Held lines beyond this many bytes are written without waiting for a step to end.
    static constexpr size_t kMaxHeldBytes = 64 * 1024;

private:
    explicit CTranscript(std::FILE* file);
    void WriteHeld();  // m_Lock held
    void AppendLine(const std::string& line);  // a line as written, m_Lock held

    std::mutex m_Lock;
    std::FILE* m_File;  // owned
    const std::chrono::steady_clock::time_point m_Created = std::chrono::steady_clock::now();
    std::string m_Held;
    bool m_Holding = false;
    int m_WriteError = 0;
};
