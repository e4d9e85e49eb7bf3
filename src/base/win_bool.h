// BOOL, TRUE and FALSE as the dialog's operations taken from their Windows original return them:
// non-zero for success. For the source files that return or compare one; headers declare those
// operations as returning int, since windows.h defines TRUE and FALSE as macros of its own and a
// header everything includes must not depend on which of the two came first.
#pragma once

#ifndef _WIN32
using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
#else
#include <windows.h>
#endif
