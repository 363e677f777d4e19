# 32-bit x86 Linux: run as they are where the host runs 32-bit programs,
# else under qemu-i386 (cmake/targets.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
distag_use_target(i386)
