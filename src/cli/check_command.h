// tolvex-cli check FILE: a recorded transcript checked against this program. The command the
// transcript's header recorded runs again, in a process of its own, against a controller that
// answers as the recorded one did (--device replay:FILE), and the transcript of that run is
// compared with the recording (transcript_check.h): "same", or the first line that differs. A
// transcript attached to a bug report becomes a regression test in one line.
#pragma once

#include <string>

struct CheckOptions {
    std::string transcriptPath;
    std::string imagePath;  // update: the image to use instead of the recorded path; may be empty
    std::string tracePath;  // where the replayed run's transcript stays; empty: a temporary file
};

// 0 the replayed run did what the recording did; 1 it did not, or it could not be run; 2 FILE
// is no transcript this program can replay.
int RunCheckCommand(const CheckOptions& options);
