# Shared by the Windows toolchains: MinGW-w64 (posix threads) for
# ${mingw_triple}, its resource compiler, and the target's sysroot. The
# including file names the triple and the target (cmake/targets.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
