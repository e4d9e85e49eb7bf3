/*
 * Turns session events into single text lines, a tag followed by TAB-separated fields. Reports go
 * through HexBytes and free text through EscapeTranscriptText before the fields are joined, so the
 * TABs left in a line are separators.
 */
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
