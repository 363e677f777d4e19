# 32-bit Windows, run under Wine's 32-bit loader (wine32:i386) in a 32-bit
# prefix, on hosts that run 32-bit x86 programs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
set(DISTAG_WINESERVER /usr/lib/wine/wineserver32)
set(DISTAG_WINEARCH win32)
