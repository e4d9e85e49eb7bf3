/*
 * Turns the text of a second-form transcript into a list of controllers and a list of events.
 * ReadSimTranscriptFile loads the whole file and hands it to ParseSimTranscript, which checks the
 * form on the first line, takes the program, command and date lines itself and passes the rest to
 * ParseEventLine. The field parsers return nothing on bad input, and the first malformed line ends
 * the parse with one sentence in *error. Controllers and events keep their line number, counted
 * from 1, because the replay uses it to tell which events follow a controller line.
 */
#include "sim/sim_transcript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/file_open.h"

namespace {

constexpr std::string_view kFormTag = "tolvex-transcript";

// Returns at least one field, even for an empty line, so callers may read fields[0] unchecked.
// Empty fields are kept: "R\t\tx" gives three. The views point into `line` and last only as long
// as its text.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // the writer uses lowercase only: anything else is not its line
}

// "12.345": digits, a point, exactly three digits.
std::optional<int64_t> ParseTimeUs(std::string_view text) {
    const size_t point = text.find('.');
    if (point == 0 || point == std::string_view::npos || text.size() - point - 1 != 3) {
        return std::nullopt;
    }
    int64_t whole = 0;
    int64_t fraction = 0;
    const std::string_view wholeText = text.substr(0, point);
    const std::string_view fractionText = text.substr(point + 1);
    // Digits are checked one by one because from_chars alone would take a leading minus and would
    // stop without an error at the first other character, as in "1x.500".
    for (const std::string_view part : {wholeText, fractionText}) {
        for (const char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
    }
    const auto w = std::from_chars(wholeText.data(), wholeText.data() + wholeText.size(), whole);
    const auto f =
        std::from_chars(fractionText.data(), fractionText.data() + fractionText.size(), fraction);
    // The bound leaves room for the multiplication and for a fraction of up to 999: "12.345"
    // becomes 12 * 1000 + 345 = 12345 microseconds.
    if (w.ec != std::errc() || f.ec != std::errc() || whole > INT64_MAX / 1000 - 1) {
        return std::nullopt;
    }
    return whole * 1000 + fraction;
}

std::optional<std::vector<uint8_t>> ParseReport(std::string_view text) {
    // "aa bb cc": 3n - 1 characters for n bytes; a report has its ID byte at least.
    if (text.size() % 3 != 2) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() + 1) / 3);
    // The length check above keeps text[at + 1] in range: for "aa bb cc", 8 characters, `at` is 0,
    // 3 and 6, and the last pair ends at index 7. No separator is looked for after that pair, so a
    // trailing space fails the length check instead.
    for (size_t at = 0; at < text.size(); at += 3) {
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0 || (at + 2 < text.size() && text[at + 2] != ' ')) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

// Takes 1 to maxDigits digits, so a caller that needs an exact width checks it itself. maxDigits
// must not exceed 8, or the shift would push the first digits out of the 32 bits.
std::optional<uint32_t> ParseHexNumber(std::string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<std::string> UnescapeText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            plain += text[at];
            continue;
        }
        // Stepping onto the escaped character consumes it together with its backslash, so two
        // backslashes and a t give a backslash and a t, not a tab. A backslash that ends the text
        // has nothing to escape and fails.
        if (++at == text.size())
            return std::nullopt;
        switch (text[at]) {
            case '\\':
                plain += '\\';
                break;
            case 't':
                plain += '\t';
                break;
            case 'r':
                plain += '\r';
                break;
            case 'n':
                plain += '\n';
                break;
            default:
                return std::nullopt;
        }
    }
    return plain;
}

// Returns false in every case, so that a bool parser can report and leave in one statement;
// `error` may be null when the caller wants no sentence.
bool Fail(std::string* error, std::string sentence) {
    if (error != nullptr)
        *error = std::move(sentence);
    return false;
}

bool Malformed(std::string* error, size_t line, const std::string& why) {
    return Fail(error,
                "Line " + std::to_string(line) + " of the transcript is malformed: " + why + ".");
}

// One line past the header; false with the sentence when it is one of ours and malformed.
bool ParseEventLine(std::string_view text, size_t line, SimTranscript& transcript,
                    std::string* error) {
    const std::vector<std::string_view> fields = SplitFields(text);
    const std::string_view kind = fields[0];
    const bool report = kind == "W" || kind == "R" || kind == "taken";
    if (!report && kind != "R!" && kind != "W!" && kind != "controller" && kind != "removed") {
        return true;  // log lines and the window's events play no part in a replay
    }
    // The count includes the kind itself: a controller line is kind, time, path, row, vendor ID,
    // product ID and report mode. Checking it here is what allows the fixed indexes below, up to
    // fields[6].
    const size_t wanted = kind == "controller" ? 7 : kind == "W!" ? 4 : kind == "removed" ? 2 : 3;
    if (fields.size() != wanted) {
        return Malformed(error, line,
                         "a " + std::string(kind) + " line has " + std::to_string(wanted) +
                             " fields, this one " + std::to_string(fields.size()));
    }
    const std::optional<int64_t> time = ParseTimeUs(fields[1]);
    if (!time) {
        return Malformed(
            error, line,
            "the time '" + std::string(fields[1]) + "' is not milliseconds with three decimals");
    }
    if (kind == "controller") {
        SimTranscriptController controller;
        controller.timeUs = *time;
        controller.line = line;
        const std::optional<std::string> path = UnescapeText(fields[2]);
        const std::optional<uint32_t> vid = ParseHexNumber(fields[4], 4);
        const std::optional<uint32_t> pid = ParseHexNumber(fields[5], 4);
        if (!path)
            return Malformed(error, line, "the path has a stray backslash");
        // CreateSimReplayDevice uses row - 1 as an index into SIM_CONTROLLER_IDS without a check
        // of its own, so the range has to be enforced here.
        if (fields[3].size() != 1 || fields[3][0] < '1' || fields[3][0] > '3') {
            return Malformed(error, line, "the row is not 1, 2 or 3");
        }
        // ParseHexNumber also accepts fewer digits, hence the separate length test. Four digits at
        // most also mean that the casts to uint16_t below lose nothing.
        if (!vid || !pid || fields[4].size() != 4 || fields[5].size() != 4) {
            return Malformed(error, line, "a USB ID is not four hex digits");
        }
        if (fields[6].size() != 1 || fields[6][0] < '1' || fields[6][0] > '3') {
            return Malformed(error, line, "the report mode is not 1, 2 or 3");
        }
        controller.path = *path;
        controller.row = fields[3][0] - '0';
        controller.vendorId = static_cast<uint16_t>(*vid);
        controller.productId = static_cast<uint16_t>(*pid);
        controller.reportMode = static_cast<uint8_t>(fields[6][0] - '0');
        // Controllers stay out of the event list; only their line number places them among the
        // events.
        transcript.controllers.push_back(std::move(controller));
        return true;
    }
    SimTranscriptEvent event;
    event.timeUs = *time;
    event.line = line;
    if (report) {
        std::optional<std::vector<uint8_t>> bytes = ParseReport(fields[2]);
        if (!bytes) {
            return Malformed(error, line, "the report is not bytes as hex pairs split by spaces");
        }
        event.kind = kind == "W"       ? SimTranscriptKind::Write
                     : kind == "taken" ? SimTranscriptKind::WriteTaken
                                       : SimTranscriptKind::Read;
        event.report = std::move(*bytes);
    } else if (kind == "removed") {
        event.kind = SimTranscriptKind::Removed;
    } else if (kind == "W!") {
        const std::optional<uint32_t> code = ParseHexNumber(fields[2], 8);
        std::optional<std::vector<uint8_t>> bytes = ParseReport(fields[3]);
        if (!code)
            return Malformed(error, line, "the write's code is not a hex number");
        if (!bytes) {
            return Malformed(error, line, "the report is not bytes as hex pairs split by spaces");
        }
        event.kind = SimTranscriptKind::WriteFailed;
        event.code = *code;
        // The report is kept with the failure because the replay pairs a W! with its W by
        // comparing the two reports.
        event.report = std::move(*bytes);
    } else {
        // Only R! is left at this point. Its code decides whether the replay sees a removal or a
        // read that merely timed out.
        const std::optional<uint32_t> code = ParseHexNumber(fields[2], 8);
        if (!code)
            return Malformed(error, line, "the read's code is not a hex number");
        event.kind = SimTranscriptKind::ReadFailed;
        event.code = *code;
    }
    // Events are appended in file order, so their line numbers rise. Their times are not compared,
    // and a later event may carry an earlier time.
    transcript.events.push_back(std::move(event));
    return true;
}

}  // namespace

std::optional<SimTranscript> ParseSimTranscript(std::string_view text, std::string* error) {
    SimTranscript transcript;
    size_t line = 0;
    size_t start = 0;
    // A line break at the end of the text does not start another line, and an empty text never
    // enters the loop.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view content = text.substr(start, end - start);
        start = end + 1;
        // Windows writes its transcripts as text, each line ending in CR LF.
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        // Blank and ignored lines count too, so the number in a message is the line's place in the
        // file.
        ++line;
        const std::vector<std::string_view> fields = SplitFields(content);
        if (line == 1) {
            if (fields[0] != kFormTag) {
                Fail(error,
                     "The transcript has no times: it is of the first form, and a replay needs "
                     "the second form (tolvex-transcript 2, written with the time of every "
                     "event).");
                return std::nullopt;
            }
            if (fields.size() != 2 || fields[1] != std::to_string(SIM_TRANSCRIPT_FORM)) {
                const std::string form = fields.size() >= 2 ? std::string(fields[1]) : "";
                Fail(error, "The transcript is of form '" + form +
                                "', which this program does not read; a replay needs form " +
                                std::to_string(SIM_TRANSCRIPT_FORM) + ".");
                return std::nullopt;
            }
            transcript.form = SIM_TRANSCRIPT_FORM;
            continue;
        }
        // These lines are accepted anywhere after the first; when one is repeated, the last value
        // stays.
        if (fields[0] == "program" || fields[0] == "command" || fields[0] == "date") {
            std::optional<std::string> value =
                fields.size() == 2 ? UnescapeText(fields[1]) : std::nullopt;
            if (!value) {
                Malformed(error, line, "a header line is its name and one text field");
                return std::nullopt;
            }
            (fields[0] == "program"   ? transcript.program
             : fields[0] == "command" ? transcript.command
                                      : transcript.date) = std::move(*value);
            continue;
        }
        if (!ParseEventLine(content, line, transcript, error)) {
            return std::nullopt;
        }
    }
    // Still unset only when the text had no line at all, since the first line either sets the form
    // or ends the parse.
    if (transcript.form == 0) {
        Fail(error, "The transcript is empty.");
        return std::nullopt;
    }
    return transcript;
}

std::optional<SimTranscript> ReadSimTranscriptFile(const std::string& path, std::string* error) {
    const int fd = OpenFileForReading(path);
    std::string text;
    bool read = fd >= 0;
    struct stat info {};
    // A directory, pipe or device is turned down before anything is read. EINVAL is set by hand as
    // the mark that selects the "not a regular file" wording below.
    if (read && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        errno = EINVAL;
        read = false;
    }
    char piece[64 * 1024];
    while (read) {
        const auto got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and counts as success; a negative result leaves `read`
        // false, and the text gathered so far is dropped.
        if (got <= 0) {
            read = got == 0;
            break;
        }
        text.append(piece, static_cast<size_t>(got));
    }
    // Saved before close, which may change errno and so the reason given in the message.
    const int cause = errno;
    if (fd >= 0)
        close(fd);
    if (!read) {
        Fail(error, "Cannot read the transcript " + path + " (" +
                        (cause == EINVAL ? std::string("not a regular file")
                                         : std::string(std::strerror(cause))) +
                        ").");
        return std::nullopt;
    }
    return ParseSimTranscript(text, error);
}
