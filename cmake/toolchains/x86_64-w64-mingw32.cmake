# 64-bit Windows, run under Wine's 64-bit loader in a 64-bit prefix.
# Debian's /usr/bin/wine picks the 32-bit loader whenever wine32 is
# installed, so the 64-bit loader and server are named directly.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
set(DISTAG_WINESERVER /usr/lib/wine/wineserver64)
set(DISTAG_WINEARCH win64)
