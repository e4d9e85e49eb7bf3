// Running this program again as a child process, as `check` does to replay a transcript: the
// replayed run gets a process of its own, so its output, its log, its transcript and its exit
// status are those of a run a user starts, and nothing of it stays behind in the checking one.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The path of the running program's own executable, or nothing when the system does not say.
std::optional<std::string> OwnProgramPath();

// Runs `program` with `arguments` (the program's name first, as it will see them), its standard
// output and error those of this process, its standard input empty (a question it asks is
// answered by the end of input), and waits for it. Its exit status, or nothing with the reason
// in *reason when it could not be started or did not exit (a signal ended it).
std::optional<int> RunChildProgram(const std::string& program,
                                   const std::vector<std::string>& arguments, std::string* reason);
