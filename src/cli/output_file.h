// Opening the file named by --trace or --log. These outputs are written while an update runs,
// so a wrong name must never cost the user a file: the image being flashed is not truncated,
// and a symbolic link planted at the name is not written through.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Opens `path` for writing, emptying a regular file. Refused, with the reason in *reason
// (a sentence's end without its full stop): a symbolic link at `path`; anything but a regular
// file or a character device (a terminal, /dev/null, /dev/full); the same file, after
// resolving, as one of `inputs`, the files the command reads. A refused file is left as it was.
std::FILE* OpenOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                          std::string* reason);
