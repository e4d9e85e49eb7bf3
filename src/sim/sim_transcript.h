// A session transcript read back for a replay: the second form (a tolvex-transcript header, the
// time of every event), of which a replay needs the controller that was found and the reports
// that moved.
//
//   tolvex-transcript  2
//   program            <text>
//   command            <text>
//   date               <text>
//   controller <time>  <path> <row> <vid> <pid> <report mode>
//   W  <time>  <report>             R  <time>  <report>             R!  <time>  <code>
//   W! <time>  <code>  <report>     a write that did not get through, after its W line
//   taken <time>  <report>          a write that went through only after a while, timed when it
//                                   returned, after its W line
//   removed <time>                  the host's link learnt the controller was gone
//
// Lines end in LF, or CR LF as Windows writes text. Fields are separated by one TAB. <time> is
// milliseconds since the transcript was created with exactly three decimals, kept here as whole
// microseconds. Reports are bytes as two lowercase hex digits separated by single spaces, report ID
// first; an R! or W! code is lowercase hex without 0x. Every other kind of line (log lines, the
// window's events) is skipped, whatever its fields.
//
// The simulator's own reader, written apart from the host's transcript writer and sharing no code
// with it, so that a writer that gets a field wrong is met by a reader that refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int SIM_TRANSCRIPT_FORM = 2;  // the only form with times

enum class SimTranscriptKind { Write, Read, ReadFailed, WriteFailed, WriteTaken, Removed };

struct SimTranscriptEvent {
    SimTranscriptKind kind = SimTranscriptKind::Write;
    int64_t timeUs = 0;           // since the transcript was created
    std::vector<uint8_t> report;  // Write, Read, WriteFailed and WriteTaken: report ID first
    uint32_t code = 0;            // ReadFailed: ReadHid's code; WriteFailed: the write's
    size_t line = 0;              // 1-based, in the file
};

struct SimTranscriptController {
    int64_t timeUs = 0;  // when the updater had found (opened) it
    std::string path;
    int row = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t reportMode = 0;
    size_t line = 0;
};

struct SimTranscript {
    int form = 0;  // SIM_TRANSCRIPT_FORM once read
    std::string program;
    std::string command;
    std::string date;
    std::vector<SimTranscriptController> controllers;  // in the order they were found
    std::vector<SimTranscriptEvent> events;  // W, R, R!, W!, taken and removed lines, in file order
};

// The transcript, or nothing with one sentence in *error: a first-form file (no times), a form
// number this reader does not know, or the first malformed line by its number.
std::optional<SimTranscript> ParseSimTranscript(std::string_view text, std::string* error);
// The same for a file; `path` also names the file in the sentence of a file that cannot be read.
std::optional<SimTranscript> ReadSimTranscriptFile(const std::string& path, std::string* error);
