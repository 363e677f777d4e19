# 32-bit big-endian Linux (PowerPC), run under qemu-user (cmake/targets.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
distag_use_target(ppc)
