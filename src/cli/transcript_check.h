// Whether a replayed run did what a recorded one did: the two transcripts compared event by
// event (check command). Both must be of the second form; the header and the times are not
// compared (nor taken lines, which say only that a write took a while), and neither is what a
// replay changes by itself:
// - the controller's path: the recorded one stands for the replay's (sim:rowN) in every line;
// - the image's path in a choose line (check --image names the image where it is now): a choose
//   line says only whether an image was chosen;
// - how often the program tried again while it waited with nothing coming: a run of identical
//   groups of lines (each group a few lines long, of written reports, reads that brought nothing,
//   failed writes and log lines, none an answer or a window event) counts as one group, since a
//   program that waits until a time runs out tries as often as its tries fit into that time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TranscriptMismatch {
    size_t recordedLine = 0;  // 1-based line of the recorded file; 0: it had ended
    size_t replayedLine = 0;  // 1-based line of the replayed run's file; 0: it had ended
    std::string recorded;     // those lines without their times; empty where the file had ended
    std::string replayed;
};

// Both files' lines, without line breaks; `replayPath` is the controller path the replay
// presented. Nothing when they match; the first difference otherwise.
std::optional<TranscriptMismatch> FirstTranscriptMismatch(const std::vector<std::string>& recorded,
                                                          const std::vector<std::string>& replayed,
                                                          const std::string& replayPath);
