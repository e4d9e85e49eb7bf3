#include "cli/transcript_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/transcript_format.h"

namespace {

std::string_view Kind(std::string_view line) { return line.substr(0, line.find('\t')); }

// The field after the kind, or nothing when the line has none.
std::optional<std::string_view> SecondField(std::string_view line) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(tab + 1);
    return rest.substr(0, rest.find('\t'));
}

// The header's lines after the form's, in the order they are written.
constexpr std::array<std::string_view, 3> kHeaderKinds = {"program", "command", "date"};

}  // namespace

std::optional<uint64_t> TranscriptLineTime(std::string_view line) {
    const std::optional<std::string_view> field = SecondField(line);
    // Digits, a point and exactly three decimals.
    if (!field || field->size() < 5 || (*field)[field->size() - 4] != '.') {
        return std::nullopt;
    }
    uint64_t microseconds = 0;
    for (size_t i = 0; i < field->size(); ++i) {
        const char c = (*field)[i];
        if (i == field->size() - 4) {
            continue;
        }
        if (c < '0' || c > '9' || microseconds > UINT64_MAX / 10 - 9) {
            return std::nullopt;
        }
        microseconds = microseconds * 10 + static_cast<uint64_t>(c - '0');
    }
    return microseconds;
}

std::optional<std::string> FirstFormLine(std::string_view line) {
    const std::string_view kind = Kind(line);
    const bool header = kind == TRANSCRIPT_FORM_TAG ||
                        std::find(kHeaderKinds.begin(), kHeaderKinds.end(), kind) != kHeaderKinds.end();
    // A first-form reader never met a W!, taken or removed line, and the in-process recording
    // the first form is compared with has none: the W before a W! or a taken line already says
    // the report was handed to the write, and the updater's own log line says when it met the
    // removal.
    if (header || kind == "controller" || kind == "W!" || kind == "removed" || kind == "taken" ||
        !TranscriptLineTime(line)) {
        return std::nullopt;
    }
    const size_t timeStart = kind.size() + 1;
    const size_t timeEnd = line.find('\t', timeStart);
    std::string first(kind);
    if (timeEnd != std::string_view::npos) {
        first += line.substr(timeEnd);
    }
    return first;
}

std::optional<TranscriptContents> ReadTranscriptLines(const std::vector<std::string>& lines,
                                                      std::string* refusal) {
    TranscriptContents contents;
    if (lines.empty() || Kind(lines.front()) != TRANSCRIPT_FORM_TAG) {
        contents.events = lines;
        return contents;
    }
    const std::string_view form = SecondField(lines.front()).value_or("");
    if (form != std::to_string(TRANSCRIPT_FORM)) {
        *refusal = "The transcript is in form " + std::string(form.empty() ? "(none)" : form) +
                   ", which this program does not read; it reads forms 1 and " +
                   std::to_string(TRANSCRIPT_FORM) + ".";
        return std::nullopt;
    }
    contents.form = TRANSCRIPT_FORM;
    std::string* const fields[] = {&contents.program, &contents.command, &contents.date};
    for (size_t i = 0; i < kHeaderKinds.size(); ++i) {
        const size_t at = i + 1;
        if (at >= lines.size() || Kind(lines[at]) != kHeaderKinds[i] || !SecondField(lines[at])) {
            *refusal = "Line " + std::to_string(at + 1) + " of the transcript is not its '" +
                       std::string(kHeaderKinds[i]) + "' line.";
            return std::nullopt;
        }
        *fields[i] = UnescapeTranscriptText(lines[at].substr(kHeaderKinds[i].size() + 1));
    }
    for (size_t at = 1 + kHeaderKinds.size(); at < lines.size(); ++at) {
        if (!TranscriptLineTime(lines[at])) {
            *refusal = "Line " + std::to_string(at + 1) + " of the transcript has no time.";
            return std::nullopt;
        }
        contents.events.push_back(lines[at]);
    }
    return contents;
}

std::vector<std::string> FirstFormEvents(const TranscriptContents& contents) {
    if (contents.form == 1) {
        return contents.events;
    }
    std::vector<std::string> events;
    for (const std::string& line : contents.events) {
        if (std::optional<std::string> first = FirstFormLine(line)) {
            events.push_back(std::move(*first));
        }
    }
    return events;
}
