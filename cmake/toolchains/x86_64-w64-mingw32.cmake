# 64-bit Windows, built with MinGW-w64 (posix threads), run under Wine's
# 64-bit loader. Debian's /usr/bin/wine picks the 32-bit loader whenever
# wine32 is installed, so the 64-bit loader and server are named directly.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
set(DISTAG_WINESERVER /usr/lib/wine/wineserver64)
set(DISTAG_WINEARCH win64)
