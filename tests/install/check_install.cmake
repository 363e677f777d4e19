# Installs the build into a fresh prefix, checks the installed files, then
# builds and runs a consumer of the installed library: through the CMake
# package (CONSUMER=cmake) or the pkg-config file (CONSUMER=pkg-config).
# Needs -DBUILD_DIR, -DSOURCE_DIR, -DWORK_DIR, -DCXX_COMPILER, -DCONSUMER.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
include(GNUInstallDirs)
foreach(f bin/distag bin/distag-find bin/distag-apply ${CMAKE_INSTALL_MANDIR}/man1/distag.1
          ${CMAKE_INSTALL_MANDIR}/man1/distag-find.1 ${CMAKE_INSTALL_MANDIR}/man1/distag-apply.1
          include/distag/tag_block.h
          include/distag/directory_walk.h include/distag/fraction_text.h
          ${CMAKE_INSTALL_LIBDIR}/cmake/distag/distagConfig.cmake
          ${CMAKE_INSTALL_LIBDIR}/pkgconfig/distag.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
set(consumer_src ${SOURCE_DIR}/tests/install/consumer)
if(CONSUMER STREQUAL "cmake")
  run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/consumer
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
  run(${WORK_DIR}/consumer/consumer)
else()
  # As a Makefile would: the flags from pkg-config, one compiler command.
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  run(pkg-config --cflags --libs distag)
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  run(${CXX_COMPILER} -std=c++17 ${consumer_src}/main.cpp -o ${WORK_DIR}/pc-consumer ${flags})
  run(${WORK_DIR}/pc-consumer)
endif()
