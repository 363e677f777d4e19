# How the programs built for each target run on this host: the command that
# starts them (the emulator), the environment they run in, and the commands
# that set the runner up before the tests and take it down after them. The
# toolchain files and the test registrations take these facts from here;
# scripts take the same facts from cmake/targets.py, and the test
# targets.agree checks that the two say the same.
#
# Targets: native, i386, ppc, win64, win32. Whether the host runs 32-bit x86
# programs is probed once, by cmake/runs_32bit.sh, which keeps its answer.

set(DISTAG_TARGETS_DIR ${CMAKE_CURRENT_LIST_DIR})

# Sets out to ON where this host runs 32-bit x86 programs, else OFF.
function(distag_runs_32bit out)
  execute_process(COMMAND ${DISTAG_TARGETS_DIR}/runs_32bit.sh RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${out} ON PARENT_SCOPE)
  elseif(status EQUAL 1)
    set(${out} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "cmake/runs_32bit.sh could not build its probe (needs i686-linux-gnu-gcc)")
  endif()
endfunction()

# Sets, for target and a build folder:
#   ${prefix}_EMULATOR     the command that starts the target's programs
#                          (empty: they run as they are);
#   ${prefix}_ENVIRONMENT  NAME=VALUE entries the programs and the runner's
#                          commands run with;
#   ${prefix}_START, ${prefix}_STOP
#                          sh commands that start and stop the runner, in
#                          that environment (empty: nothing to do).
function(distag_target_facts target build_dir prefix)
  set(emulator "")
  set(environment "")
  set(start "")
  set(stop "")
  if(target STREQUAL "i386")
    distag_runs_32bit(runs_32bit)
    if(runs_32bit)
      set(emulator env)  # the host runs them; env keeps one way of starting
    else()
      set(emulator qemu-i386)
    endif()
  elseif(target STREQUAL "ppc")
    set(emulator qemu-ppc)
  elseif(target STREQUAL "win64" OR target STREQUAL "win32")
    # Debian's /usr/bin/wine picks the 32-bit loader whenever wine32 is
    # installed, so each loader and server is named directly; a 32-bit
    # loader would also make a 64-bit prefix wherever wine64 is installed,
    # hence WINEARCH.
    if(target STREQUAL "win64")
      set(emulator /usr/lib/wine/wine64)
      set(server /usr/lib/wine/wineserver64)
    else()
      set(emulator /usr/lib/wine/wine)
      set(server /usr/lib/wine/wineserver32)
    endif()
    # A UTF-8 locale, so that Wine maps the host's file names in any script.
    set(environment "WINEPREFIX=${build_dir}/wineprefix" "WINEDEBUG=-all"
                    "WINELOADER=${emulator}" "WINESERVER=${server}" "WINEARCH=${target}"
                    "LANG=C.UTF-8" "LC_ALL=C.UTF-8")
    # One server for the whole run, started detached from the caller's
    # pipes (a server started by a test would hold them open and hang
    # CTest). It must be persistent: a server that exits with its last
    # client races the next client's start ("Connection reset by peer").
    # A server does not start in a prefix that does not exist yet. Where
    # Wine is not installed there is nothing to start, and each test says
    # it is skipped.
    set(start [[[ ! -x "$WINELOADER" ] || (mkdir -p "$WINEPREFIX" && "$WINESERVER" -p && "$WINELOADER" wineboot) </dev/null >/dev/null 2>&1]])
    set(stop [["$WINESERVER" -k || true]])
  elseif(NOT target STREQUAL "native")
    message(FATAL_ERROR "unknown target ${target}")
  endif()
  set(${prefix}_EMULATOR "${emulator}" PARENT_SCOPE)
  set(${prefix}_ENVIRONMENT "${environment}" PARENT_SCOPE)
  set(${prefix}_START "${start}" PARENT_SCOPE)
  set(${prefix}_STOP "${stop}" PARENT_SCOPE)
endfunction()

# For a toolchain file: names the target and, unless the command line gave
# one, its emulator.
macro(distag_use_target target)
  set(DISTAG_TARGET ${target} CACHE INTERNAL "the target this build is for")
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    distag_target_facts(${target} "" _distag)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_distag_EMULATOR})
  endif()
endmacro()

# In script mode (cmake -DTARGET=... -DBUILD_DIR=... -P targets.cmake),
# prints the facts one per line, for targets.py to compare with its own.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  distag_target_facts(${TARGET} "${BUILD_DIR}" facts)
  foreach(fact EMULATOR ENVIRONMENT START STOP)
    message(STATUS "${fact}=${facts_${fact}}")
  endforeach()
endif()
