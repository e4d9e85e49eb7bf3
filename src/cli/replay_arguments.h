// The command line a transcript's header recorded, made into the one that runs the same command
// again against a replay of that transcript (the check command).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of a `command` header line as TranscriptCommand wrote them: separated by single
// spaces, a word in single quotes where it needed them, a quote inside written '\''. Nothing for a
// line a writer of that form does not make (an unterminated quote).
std::optional<std::vector<std::string>> SplitTranscriptCommand(std::string_view line);

struct ReplayRun {
    std::vector<std::string> arguments;  // after the program's name
    std::string command;                 // info or update
};

struct ReplayRunRequest {
    std::string transcriptPath;  // replayed: --device replay:<this>
    std::string tracePath;       // where the replayed run writes its transcript
    std::string imagePath;       // update: instead of the recorded image; empty: the recorded one
    bool answerYes = false;      // add --yes where the recorded run did not give it
};

// The recorded words (the program first) with every choice of controller (--device, --all,
// --station, --count) replaced by the replay, --trace by the request's, --log dropped (the run
// that checks has no log of its own to share), and the request's image and answer put in. Only
// info and update talk to a controller: nothing, with the sentence in *refusal, for another
// command or for words that name none.
std::optional<ReplayRun> ReplayRunArguments(const std::vector<std::string>& recorded,
                                            const ReplayRunRequest& request, std::string* refusal);
