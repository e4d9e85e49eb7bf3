// Opening a file to read its bytes, with the same promises on every system.
#pragma once

#include <cstdio>
#include <string>

// A descriptor for read(), fstat() and close(), or -1 with errno set. `path` is UTF-8. The
// descriptor reads the bytes as they are (no newline translation), is not inherited by child
// processes, and opening never waits: a FIFO with no writer opens at once (on Linux). ENXIO
// means the path names something that can never be read as a file: a socket, and on Windows a
// folder.
int OpenFileForReading(const std::string& path);

// A new file at `path` (UTF-8) for writing bytes as they are (no newline translation), or null
// with errno set: EEXIST when anything is at the name already, a symbolic link included, which
// is never followed. So bytes written through it can only land in a file this call made.
std::FILE* CreateNewFile(const std::string& path);
