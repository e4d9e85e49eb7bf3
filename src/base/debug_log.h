// The program's debug log: one sink for every log line of the updater.
//
// Lines are written exactly as formatted (they carry their own line breaks); there are no levels
// and no time stamps, so that a log read by a person or compared by a test shows the program's
// own texts letter for letter.
#pragma once

#include <functional>
#include <string_view>

// Receives each formatted log text once, in the order the program wrote them. May be called from
// any thread; calls are serialised, so a sink needs no lock of its own.
using DebugLogSink = std::function<void(std::string_view text)>;

// Replaces the sink; an empty function restores the default (standard error). Returns the sink
// that was in place, so a test can put it back.
DebugLogSink SetDebugLogSink(DebugLogSink sink);

// Whether the default sink writes at all; on until turned off. While it is off and no sink is
// set, a log line is not even formatted. The window turns it off unless asked for: a line per
// step of an update, written and flushed one at a time, costs more than the step.
void SetDefaultDebugLogOn(bool on);

// printf-style; the formatted text goes to the sink as it stands.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes an already formatted text.
void DebugLogText(std::string_view text);
