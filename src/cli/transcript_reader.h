// Reading a session transcript back (line forms: transcript_format.h), in either of its forms:
// the first, with no header and no times, or the second, with both. What compares transcripts
// (the tests' in-process recording has neither header nor times) takes the events in the first
// form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TranscriptContents {
    int form = 1;  // 1 or 2
    // The header's fields as the text they stand for; empty in the first form.
    std::string program;
    std::string command;
    std::string date;
    std::vector<std::string> events;  // every line after the header, as written
};

// The lines of a file, without their line breaks. Null, with a sentence in *refusal, when the
// first line names a form this program does not read, or a second-form file lacks a header line
// or an event's time.
std::optional<TranscriptContents> ReadTranscriptLines(const std::vector<std::string>& lines,
                                                      std::string* refusal);

// An event line of the second form as the first form wrote it: its time taken out. Nothing for a
// line the first form has no counterpart of (the controller line, a W! line, a header line) or one
// with no time field.
std::optional<std::string> FirstFormLine(std::string_view line);

// An event line's time in microseconds; nothing when its second field is not a time.
std::optional<uint64_t> TranscriptLineTime(std::string_view line);

// The events in the first form, whichever form was read.
std::vector<std::string> FirstFormEvents(const TranscriptContents& contents);
