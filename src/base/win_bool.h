// BOOL, TRUE and FALSE as the dialog's operations taken from their Windows original return them:
// non-zero for success. For the source files that return or compare one; headers declare those
// operations as returning int, since windows.h defines TRUE and FALSE as macros of its own and a
// header everything includes must not depend on which of the two came first. Where windows.h
// came first its macros stand; its BOOL is the same int.
#pragma once

using BOOL = int;
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
