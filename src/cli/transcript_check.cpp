#include "cli/transcript_check.h"

#include <algorithm>
#include <string_view>

#include "cli/transcript_format.h"

namespace {

constexpr size_t kHeaderLines = 4;  // form, program, command, date
constexpr size_t kLongestRepeat = 6;

struct EventLine {
    std::string text;  // kind and fields, the time taken out
    size_t line = 0;   // 1-based, in its file
};

std::string_view KindOf(std::string_view line) {
    return line.substr(0, line.find('\t'));
}

// A line that may belong to a try the program repeats while nothing comes.
bool Repeatable(std::string_view line) {
    const std::string_view kind = KindOf(line);
    return kind == "W" || kind == "R!" || kind == "W!" || kind == "L";
}

// The controller line's path field: the second after the kind once the time is out.
std::optional<std::string> ControllerPath(std::string_view line) {
    if (KindOf(line) != "controller") {
        return std::nullopt;
    }
    const size_t start = line.find('\t') + 1;
    return std::string(line.substr(start, line.find('\t', start) - start));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) {
        return;
    }
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The events of a second-form file, each without its time, the runs of repeated tries folded.
std::vector<EventLine> Events(const std::vector<std::string>& lines) {
    std::vector<EventLine> events;
    for (size_t i = kHeaderLines; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t kindEnd = line.find('\t');
        std::string text = line.substr(0, kindEnd);
        if (kindEnd != std::string::npos) {
            const size_t timeEnd = line.find('\t', kindEnd + 1);
            if (timeEnd != std::string::npos) {
                text += line.substr(timeEnd);
            }
        }
        // How long a slow write took is a time, whether it took long enough to be written too.
        if (KindOf(text) == "taken") {
            continue;
        }
        if (KindOf(text) == "choose" && text != "choose\tcancel") {
            text = "choose\t(the image)";
        }
        events.push_back({std::move(text), i + 1});
        // A group that repeats the one before it is the same try once more.
        for (bool folded = true; folded;) {
            folded = false;
            for (size_t n = 1; n <= kLongestRepeat && 2 * n <= events.size(); ++n) {
                const auto end = events.end();
                const bool repeatable =
                    std::all_of(end - static_cast<long>(n), end,
                                [](const EventLine& e) { return Repeatable(e.text); });
                if (repeatable &&
                    std::equal(
                        end - static_cast<long>(n), end, end - static_cast<long>(2 * n),
                        [](const EventLine& a, const EventLine& b) { return a.text == b.text; })) {
                    events.resize(events.size() - n);
                    folded = true;
                    break;
                }
            }
        }
    }
    return events;
}

}  // namespace

std::optional<TranscriptMismatch> FirstTranscriptMismatch(const std::vector<std::string>& recorded,
                                                          const std::vector<std::string>& replayed,
                                                          const std::string& replayPath) {
    std::vector<EventLine> before = Events(recorded);
    const std::vector<EventLine> after = Events(replayed);
    // The recorded controller's path, as its text fields hold it, is the replay's.
    for (const EventLine& event : before) {
        if (const std::optional<std::string> path = ControllerPath(event.text)) {
            const std::string replay = EscapeTranscriptText(replayPath);
            for (EventLine& each : before) {
                ReplaceAll(each.text, *path, replay);
            }
            break;
        }
    }
    const size_t common = std::min(before.size(), after.size());
    for (size_t i = 0; i <= common; ++i) {
        const bool beforeEnded = i == before.size();
        const bool afterEnded = i == after.size();
        if (beforeEnded && afterEnded) {
            return std::nullopt;
        }
        if (beforeEnded || afterEnded || before[i].text != after[i].text) {
            TranscriptMismatch mismatch;
            if (!beforeEnded) {
                mismatch.recordedLine = before[i].line;
                mismatch.recorded = before[i].text;
            }
            if (!afterEnded) {
                mismatch.replayedLine = after[i].line;
                mismatch.replayed = after[i].text;
            }
            return mismatch;
        }
    }
    return std::nullopt;
}
