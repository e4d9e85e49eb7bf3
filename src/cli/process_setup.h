// The process and its console, different on every system: how a lost reader of the output is
// seen, the console's character set, the arguments as UTF-8, and whether a user sits at the
// other end of a descriptor.
#pragma once

#include <string>
#include <vector>

// Call first thing in main.
void PrepareProcess();

// The program's arguments in UTF-8, the encoding of every text and path the program keeps.
// `argv` serves where the system hands them over so already.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// True when `fd` is a terminal (a console on Windows), where a user can see a progress bar and
// answer a question.
bool IsTerminal(int fd);
