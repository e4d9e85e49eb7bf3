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

// True when the terminal at `fd` moves its cursor as told by the escape sequences that redraw
// lines in place (cursor up, erase to the end); on Windows this turns that on in the console,
// which older consoles refuse. False for anything that is not a terminal.
bool EnableCursorMovement(int fd);
