# 64-bit Windows, run under Wine's 64-bit loader (cmake/targets.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
distag_use_target(win64)
