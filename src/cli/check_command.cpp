#include "cli/check_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/file_open.h"
#include "cli/child_program.h"
#include "cli/command_context.h"
#include "cli/exit_status.h"
#include "cli/replay_arguments.h"
#include "cli/transcript_check.h"
#include "cli/transcript_format.h"
#include "cli/transcript_reader.h"
#include "sim/sim_transcript.h"

namespace {

// The file's lines without their line breaks, or nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    const int fd = OpenFileForReading(path);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char piece[64 * 1024];
    ssize_t got = 0;
    while ((got = read(fd, piece, sizeof piece)) > 0) {
        text.append(piece, static_cast<size_t>(got));
    }
    close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        // A transcript written on Windows ends its lines in CR LF.
        const size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(text.substr(start, cut - start));
        start = end + 1;
    }
    return lines;
}

// A name for the replayed run's transcript nobody else uses.
std::string TemporaryTracePath() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        folder = ".";
    }
    return (folder /
            ("tolvex-check-" + std::to_string(getpid()) + "-" + std::to_string(stamp) + ".trace"))
        .string();
}

// The recorded run answered no question with no: every message line ends ok.
bool EveryQuestionAnsweredYes(const TranscriptContents& contents) {
    return std::none_of(contents.events.begin(), contents.events.end(),
                        [](const std::string& line) {
                            return line.rfind("message\t", 0) == 0 && line.size() >= 7 &&
                                   line.compare(line.size() - 7, 7, "\tcancel") == 0;
                        });
}

std::string Shown(const std::string& text) {
    return text.empty() ? "(nothing: the file ends before it)" : text;
}

}  // namespace

int RunCheckCommand(const CheckOptions& options) {
    const std::string& file = options.transcriptPath;
    const std::optional<std::vector<std::string>> recorded = ReadLines(file);
    if (!recorded) {
        PrintError("Cannot read the transcript '" + file + "'.");
        return EXIT_STATUS_USAGE;
    }
    std::string refusal;
    const std::optional<TranscriptContents> contents = ReadTranscriptLines(*recorded, &refusal);
    if (!contents) {
        PrintError(file + ": " + refusal);
        return EXIT_STATUS_USAGE;
    }
    const std::optional<SimTranscript> replayable = ReadSimTranscriptFile(file, &refusal);
    if (!replayable || replayable->controllers.empty()) {
        PrintError(file + ": " +
                   (replayable
                        ? "the transcript found no controller, so there is nothing to replay."
                        : refusal));
        return EXIT_STATUS_USAGE;
    }
    const std::optional<std::vector<std::string>> words = SplitTranscriptCommand(contents->command);
    ReplayRunRequest request;
    request.transcriptPath = file;
    request.tracePath = options.tracePath.empty() ? TemporaryTracePath() : options.tracePath;
    request.imagePath = options.imagePath;
    request.answerYes = EveryQuestionAnsweredYes(*contents);
    const std::optional<ReplayRun> run =
        words ? ReplayRunArguments(*words, request, &refusal) : std::nullopt;
    if (!run) {
        PrintError(file + ": " + (words ? refusal : "the command line in its header is cut off") +
                   ".");
        return EXIT_STATUS_USAGE;
    }
    // The replayed run's transcript onto the recording would empty it before it is replayed.
    std::error_code same;
    if (!options.tracePath.empty() &&
        (options.tracePath == file || std::filesystem::equivalent(options.tracePath, file, same))) {
        PrintError("check --trace names " + file +
                   " itself: the replayed run's transcript would replace the recording.");
        return EXIT_STATUS_USAGE;
    }
    const std::optional<std::string> program = OwnProgramPath();
    if (!program) {
        PrintError("This program cannot find its own executable to run the replay.");
        return EXIT_STATUS_FAILED;
    }
    std::vector<std::string> arguments = {"tolvex-cli"};
    arguments.insert(arguments.end(), run->arguments.begin(), run->arguments.end());
    const std::string command = TranscriptCommand(arguments);
    std::fprintf(stderr, "Check: %s\n", command.c_str());
    std::fflush(stderr);
    // What the replayed run writes is told from a file an earlier run left at that name by its
    // header: this command line, and made no earlier than now (the date's text sorts as it runs).
    const std::string started = TranscriptDate(std::chrono::system_clock::now());
    std::string reason;
    const std::optional<int> status = RunChildProgram(*program, arguments, &reason);
    const std::optional<std::vector<std::string>> replayed = ReadLines(request.tracePath);
    if (options.tracePath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(request.tracePath, ignored);
    }
    if (!status) {
        PrintError("The replayed run could not be run: " + reason + ".");
        return EXIT_STATUS_FAILED;
    }
    const std::optional<TranscriptContents> replayedHeader =
        replayed ? ReadTranscriptLines(*replayed, &refusal) : std::nullopt;
    if (!replayedHeader || replayedHeader->command != command || replayedHeader->date < started) {
        PrintError("The replayed run (exit status " + std::to_string(*status) +
                   ") left no transcript of its own to compare.");
        return EXIT_STATUS_FAILED;
    }
    const std::string replayPath = "sim:row" + std::to_string(replayable->controllers.front().row);
    const std::optional<TranscriptMismatch> mismatch =
        FirstTranscriptMismatch(*recorded, *replayed, replayPath);
    if (!mismatch) {
        std::printf(
            "same: the replayed run (exit status %d) did what %s records, event for event\n",
            *status, file.c_str());
        return EXIT_STATUS_OK;
    }
    std::string where = mismatch->recordedLine != 0
                            ? "line " + std::to_string(mismatch->recordedLine) + " of " + file
                            : "the end of " + file;
    where += mismatch->replayedLine != 0
                 ? ", line " + std::to_string(mismatch->replayedLine) + " of the replayed run's"
                 : ", the end of the replayed run's";
    std::printf("differs: %s (exit status %d)\n  recorded: %s\n  replayed: %s\n", where.c_str(),
                *status, Shown(mismatch->recorded).c_str(), Shown(mismatch->replayed).c_str());
    return EXIT_STATUS_FAILED;
}
