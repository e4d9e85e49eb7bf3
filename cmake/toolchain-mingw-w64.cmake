# Cross-compiling for 64-bit Windows with Debian's mingw-w64, e.g.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
# scripts/windows-build does this, and makes the Wine prefix the tests run in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVEX_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers: GCC 12's default win32 thread model has no std::thread or std::mutex,
# which the update worker and every channel lock need.
set(CMAKE_C_COMPILER ${TOLVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVEX_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw tree only; build tools (ninja, cmake) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into the .exe: a program that needs only the DLLs every
# Windows has can be copied anywhere and run.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the .exe files under Wine in a prefix of the build's own, so a build never touches
# the user's ~/.wine.
set(TOLVEX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
    "Wine prefix in which the tests run the Windows programs")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${TOLVEX_WINEPREFIX} /usr/lib/wine/wine64)
