// The lines of a session transcript (--trace): one event per line, fields separated by one TAB,
// the event's kind first.
//
// The file begins with a header (the second form of the transcript; a file without one is the
// first form, which had no header and no times):
//
//   tolvex-transcript 2      the form
//   program <text>           the program and its version, "tolvex-cli 2.0.0"
//   command <text>           the command line as the program was started (TranscriptCommand)
//   date <text>              when the transcript was created, UTC: 2027-01-02T20:40:00.123Z
//
// Then every event, its time second: the milliseconds since the transcript was created, with
// three decimals (microseconds), from the steady clock, so that a late answer and silence can be
// told apart. The fields after the time are the event's:
//
//   W  <report>             an output report as handed to the device link's write, report ID
//                           first
//   R  <report>             an input report as the read returned it, report ID first
//   R! <code>               a read that came back without a report: ReadHid's code, lowercase
//                           hex, no 0x
//   W! <code> <report>      a write the link did not get through, after that report's W line,
//                           timed when the write returned: the code of OnWriteFailed (48f: the
//                           controller was removed), lowercase hex, no 0x; the report as in W.
//                           The first form has no such line
//   taken <report>          a write that went through only after HID_TRACE_SLOW_WRITE_MS or
//                           longer, after that report's W line, timed when the write returned;
//                           the report as in W. The first form has none
//   removed                 the device link learnt that the controller it had open is gone,
//                           once per opening: after the R! 48f of a read that came back for it,
//                           before the W! of a write that failed for it, or alone when the updater
//                           found it by looking at the link's state. The first form has none
//   L  <text>               a log line
//   caption <text>          button 1|0          progress <n>          notice 1|0
//   message <caption> <text> ok|cancel          choose <path>|cancel  timer start|kill <id>
//   controller <path> <row> <vid> <pid> <mode>  a search found a controller: its path, table row,
//                           IDs as 4 lowercase hex digits, report mode
//
// Reports are bytes as two lowercase hex digits separated by single spaces. In text fields a
// backslash, TAB, CR and LF are written as \\, \t, \r and \n, so every event stays on one line
// and splits at TABs unambiguously. The functions return a line without its line break.
//
// The event functions render a line without its time (the first form's line), which CTranscript
// times as it takes it. The same functions render the tests' in-process recording, so the two
// can be compared line by line once the times are taken out (transcript_reader.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/update_view.h"

// The first word of the first line, and the form this program writes.
inline constexpr std::string_view TRANSCRIPT_FORM_TAG = "tolvex-transcript";
inline constexpr int TRANSCRIPT_FORM = 2;

std::string EscapeTranscriptText(std::string_view text);
// The text an escaped field stands for; a backslash before anything else stays as it is.
std::string UnescapeTranscriptText(std::string_view field);

// The four header lines, in order. `command` is TranscriptCommand's text; `created` the wall
// clock when the transcript was created.
std::vector<std::string> TranscriptHeader(std::string_view program, std::string_view command,
                                          std::chrono::system_clock::time_point created);
// The arguments as one line, separated by single spaces; an argument that is empty or holds
// anything but letters, digits, non-ASCII bytes and - _ . / : = , @ + % is put in single quotes,
// a quote inside written '\'', so that a POSIX shell reads the same arguments back.
std::string TranscriptCommand(const std::vector<std::string>& arguments);
// The date field: UTC, milliseconds, "2027-01-02T20:40:00.123Z".
std::string TranscriptDate(std::chrono::system_clock::time_point when);
// The time field: `microseconds` as milliseconds with three decimals, "12.345".
std::string TranscriptTime(uint64_t microseconds);
// `line` (an event line without its time) with its time put in after the kind.
std::string TranscriptTimed(std::string_view line, uint64_t microseconds);


std::string TranscriptOutputReport(const uint8_t* report, size_t length);
std::string TranscriptInputReport(const uint8_t* report, size_t length);
std::string TranscriptReadFailed(uint32_t code);
// `code` as IHidTraceSink::OnWriteFailed gives it, then the report as its W line has it.
std::string TranscriptWriteFailed(uint32_t code, const uint8_t* report, size_t length);
// The line of IHidTraceSink::OnControllerRemoved: the kind alone.
std::string TranscriptRemoved();
// The line of IHidTraceSink::OnWriteTaken: the report as in W.
std::string TranscriptWriteTaken(const uint8_t* report, size_t length);
std::string TranscriptLog(std::string_view text);
std::string TranscriptCaption(std::string_view text);
std::string TranscriptButton(bool enabled);
std::string TranscriptProgress(uint32_t position);
std::string TranscriptNotice(bool shown);
std::string TranscriptMessage(std::string_view caption, std::string_view text,
                              MessageBoxAnswer answer);
std::string TranscriptChoose(const std::optional<std::string>& path);
std::string TranscriptTimer(bool started, uintptr_t id);
// `row` is 1, 2 or 3; the IDs and the mode are that row's.
std::string TranscriptController(std::string_view path, int row, uint16_t vendorId,
                                 uint16_t productId, uint16_t reportMode);
