// The lines of a session transcript (--trace): one event per line, fields separated by one TAB.
//
//   W  <report>             an output report as written, report ID first
//   R  <report>             an input report as read, report ID first
//   R! <code>               a read that brought no report: ReadHid's code, lowercase hex, no 0x
//   L  <text>               a log line
//   caption <text>          button 1|0          progress <n>          notice 1|0
//   message <caption> <text> ok|cancel          choose <path>|cancel  timer start|kill <id>
//
// Reports are bytes as two lowercase hex digits separated by single spaces. In text fields a
// backslash, TAB, CR and LF are written as \\, \t, \r and \n, so every event stays on one line
// and splits at TABs unambiguously. The functions return a line without its line break.
//
// The same functions render the command line's transcript and the tests' in-process
// recording, so the two can be compared line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/update_view.h"

std::string EscapeTranscriptText(std::string_view text);

std::string TranscriptOutputReport(const uint8_t* report, size_t length);
std::string TranscriptInputReport(const uint8_t* report, size_t length);
std::string TranscriptReadFailed(uint32_t code);
std::string TranscriptLog(std::string_view text);
std::string TranscriptCaption(std::string_view text);
std::string TranscriptButton(bool enabled);
std::string TranscriptProgress(uint32_t position);
std::string TranscriptNotice(bool shown);
std::string TranscriptMessage(std::string_view caption, std::string_view text,
                              MessageBoxAnswer answer);
std::string TranscriptChoose(const std::optional<std::string>& path);
std::string TranscriptTimer(bool started, uintptr_t id);
