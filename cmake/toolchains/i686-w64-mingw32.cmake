# 32-bit Windows, run under Wine's 32-bit loader (cmake/targets.cmake), on
# hosts that run 32-bit x86 programs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
distag_use_target(win32)
