#include "cli/transcript_format.h"

#include <cstdio>

namespace {

std::string HexBytes(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Two digits and a space per byte, one more than needed: 3 bytes reserve 9 and fill 8.
    text.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i != 0) {
            text += ' ';
        }
        // High half first: 0xA5 gives "a5".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string Line(std::string_view tag, std::string_view field) {
    std::string line(tag);
    line += '\t';
    line += field;
    return line;
}

}  // namespace

std::string EscapeTranscriptText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                // The backslash is doubled too, or a typed backslash followed by t would look the
                // same as an escaped TAB.
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                // UTF-8 passes unharmed, since the bytes of its multi-byte characters are all 0x80
                // or above and match none of the cases.
                escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeTranscriptText(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        switch (field[i + 1]) {
            case '\\':
                text += '\\';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            default:
                text += field[i];  // no escape of ours: the backslash is kept and so is the rest
                continue;
        }
        ++i;
    }
    return text;
}

std::vector<std::string> TranscriptHeader(std::string_view program, std::string_view command,
                                          std::chrono::system_clock::time_point created) {
    return {Line(TRANSCRIPT_FORM_TAG, std::to_string(TRANSCRIPT_FORM)),
            Line("program", EscapeTranscriptText(program)),
            Line("command", EscapeTranscriptText(command)),
            Line("date", TranscriptDate(created))};
}

namespace {

// What a POSIX shell takes as part of a word, unquoted; bytes of UTF-8 sequences included.
bool ShellPlain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || std::string_view("-_./:=,@+%").find(c) != std::string_view::npos;
}

}  // namespace

std::string TranscriptCommand(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) {
        if (!command.empty()) {
            command += ' ';
        }
        bool plain = !argument.empty();
        for (const char c : argument) {
            plain = plain && ShellPlain(c);
        }
        if (plain) {
            command += argument;
            continue;
        }
        command += '\'';
        for (const char c : argument) {
            if (c == '\'') {
                command += "'\\''";
            } else {
                command += c;
            }
        }
        command += '\'';
    }
    return command;
}

std::string TranscriptDate(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // The civil calendar from the count of days, so that no C time function's own time zone or
    // thread safety comes into it.
    const sys_days day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> time(floor<milliseconds>(when - day));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
                  static_cast<unsigned>(time.minutes().count()),
                  static_cast<unsigned>(time.seconds().count()),
                  static_cast<unsigned>(time.subseconds().count()));
    return text;
}

std::string TranscriptTime(uint64_t microseconds) {
    std::string fraction = std::to_string(microseconds % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(microseconds / 1000) + "." + fraction;
}

std::string TranscriptTimed(std::string_view line, uint64_t microseconds) {
    const size_t tab = line.find('\t');
    std::string timed(line.substr(0, tab));
    timed += '\t';
    timed += TranscriptTime(microseconds);
    if (tab != std::string_view::npos) {
        timed += line.substr(tab);
    }
    return timed;
}

std::string TranscriptOutputReport(const uint8_t* report, size_t length) {
    return Line("W", HexBytes(report, length));
}

std::string TranscriptInputReport(const uint8_t* report, size_t length) {
    return Line("R", HexBytes(report, length));
}

std::string TranscriptReadFailed(uint32_t code) {
    // A 32-bit code needs at most 8 digits and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return Line("R!", hex);
}

std::string TranscriptWriteFailed(uint32_t code, const uint8_t* report, size_t length) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return Line("W!", std::string(hex) + '\t' + HexBytes(report, length));
}

std::string TranscriptRemoved() { return "removed"; }

std::string TranscriptWriteTaken(const uint8_t* report, size_t length) {
    return Line("taken", HexBytes(report, length));
}

std::string TranscriptLog(std::string_view text) { return Line("L", EscapeTranscriptText(text)); }

std::string TranscriptCaption(std::string_view text) {
    return Line("caption", EscapeTranscriptText(text));
}

std::string TranscriptButton(bool enabled) { return Line("button", enabled ? "1" : "0"); }

std::string TranscriptProgress(uint32_t position) {
    // Not limited to 100: a position of 104 is recorded as 104.
    return Line("progress", std::to_string(position));
}

std::string TranscriptNotice(bool shown) { return Line("notice", shown ? "1" : "0"); }

std::string TranscriptMessage(std::string_view caption, std::string_view text,
                              MessageBoxAnswer answer) {
    // Both texts are escaped separately before joining, so a TAB inside the caption cannot shift
    // the fields after it.
    return "message\t" + EscapeTranscriptText(caption) + "\t" + EscapeTranscriptText(text) + "\t" +
           (answer == MessageBoxAnswer::Ok ? "ok" : "cancel");
}

std::string TranscriptChoose(const std::optional<std::string>& path) {
    return Line("choose", path ? EscapeTranscriptText(*path) : std::string("cancel"));
}

std::string TranscriptTimer(bool started, uintptr_t id) {
    return std::string("timer\t") + (started ? "start" : "kill") + "\t" + std::to_string(id);
}

std::string TranscriptController(std::string_view path, int row, uint16_t vendorId,
                                 uint16_t productId, uint16_t reportMode) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "%d\t%04x\t%04x\t%u", row, static_cast<unsigned>(vendorId),
                  static_cast<unsigned>(productId), static_cast<unsigned>(reportMode));
    return "controller\t" + EscapeTranscriptText(path) + "\t" + ids;
}
