#include "cli/replay_arguments.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// The options of any command that take a value, as CLI11 reads them: "--name VALUE" or
// "--name=VALUE"; a short one "-o VALUE".
constexpr std::array<std::string_view, 9> kValued = {
    "--device", "--log", "--trace", "--wait", "--count", "--row", "--output", "-o", "--section"};
// What a replay decides for itself.
constexpr std::array<std::string_view, 6> kReplaced = {"--device", "--log",     "--trace",
                                                       "--all",    "--station", "--count"};

// The option's name without "=VALUE"; empty for a word that is no option.
std::string_view OptionName(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') {
        return {};
    }
    return word.substr(0, word.find('='));
}

bool Contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::vector<std::string>> SplitTranscriptCommand(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool started = false;
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '\'') {
            quoted = true;
            started = true;
        } else if (c == '\\' && at + 1 < line.size()) {
            word += line[++at];
            started = true;
        } else if (c == ' ') {
            if (started) {
                words.push_back(std::move(word));
            }
            word.clear();
            started = false;
        } else {
            word += c;
            started = true;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (started) {
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<ReplayRun> ReplayRunArguments(const std::vector<std::string>& recorded,
                                            const ReplayRunRequest& request, std::string* refusal) {
    ReplayRun run;
    bool yes = false;
    bool imageSeen = false;
    for (size_t at = 1; at < recorded.size(); ++at) {
        const std::string& word = recorded[at];
        const std::string_view name = OptionName(word);
        const bool valued = Contains(kValued, name) && word.find('=') == std::string::npos;
        if (word == "--") {
            *refusal = "the recorded command has a '--', which this program never needs";
            return std::nullopt;
        }
        if (!name.empty()) {
            if (Contains(kReplaced, name)) {
                at += valued ? 1 : 0;
                continue;
            }
            yes = yes || word == "--yes" || word == "-y";
            run.arguments.push_back(word);
            if (valued && at + 1 < recorded.size()) {
                run.arguments.push_back(recorded[++at]);
            }
            continue;
        }
        if (run.command.empty()) {
            run.command = word;
            if (word != "info" && word != "update") {
                *refusal = "the recorded command is '" + word +
                           "', which talks to no controller; only info and update can be replayed";
                return std::nullopt;
            }
        } else if (run.command == "update" && !imageSeen && !request.imagePath.empty()) {
            imageSeen = true;
            run.arguments.push_back(request.imagePath);
            continue;
        }
        run.arguments.push_back(word);
    }
    if (run.command.empty()) {
        *refusal = "the recorded command names no command";
        return std::nullopt;
    }
    run.arguments.insert(run.arguments.end(), {"--device", "replay:" + request.transcriptPath,
                                               "--trace", request.tracePath});
    if (request.answerYes && !yes && run.command == "update") {
        run.arguments.push_back("--yes");
    }
    return run;
}
