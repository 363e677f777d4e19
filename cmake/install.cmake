# What `cmake --install` puts where, and the CPack packages made of it.
#
# DISTAG_PACKAGING picks the layout:
#   ""       a plain install: bin/distag, bin/distag-find and bin/distag-apply, their man
#            pages, and the block library (headers, static library, CMake
#            package, pkg-config file);
#   deb      the same under /usr, split into the components `tool` (package
#            distag) and `dev` (package libdistag-dev), each with its Debian
#            copyright and changelog, and the man page gzipped;
#   archive  the tools alone for a download: the binaries, the man pages and
#            the README without its build instructions, at the top of the
#            archive (on Windows the man pages as plain text, distag.txt,
#            distag-find.txt and distag-apply.txt, and every text with \r\n
#            line ends).

set(doc_dir ${CMAKE_CURRENT_SOURCE_DIR}/doc)
set(package_src ${CMAKE_CURRENT_SOURCE_DIR}/package)

set(tools distag distag-find distag-apply)
set(man_pages ${doc_dir}/distag.1 ${doc_dir}/distag-find.1 ${doc_dir}/distag-apply.1)

if(DISTAG_PACKAGING STREQUAL "archive")
  install(TARGETS ${tools} RUNTIME DESTINATION . COMPONENT tool)
  # The README without its build instructions, made at build time; on
  # Windows also the man pages as text (the build needs mandoc then).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(archive_texts ${CMAKE_CURRENT_BINARY_DIR}/archive-texts)
  set(texts_command ${Python3_EXECUTABLE} ${package_src}/archive_texts.py
      --readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md --out ${archive_texts})
  set(texts_out ${archive_texts}/README.md)
  if(WIN32)
    find_program(MANDOC_EXE mandoc REQUIRED)
    list(APPEND texts_command --windows --mandoc ${MANDOC_EXE} --man ${man_pages})
    list(APPEND texts_out ${archive_texts}/distag.txt ${archive_texts}/distag-find.txt
         ${archive_texts}/distag-apply.txt)
  else()
    install(FILES ${man_pages} DESTINATION . COMPONENT tool)
  endif()
  add_custom_command(OUTPUT ${texts_out} COMMAND ${texts_command}
    DEPENDS ${package_src}/archive_texts.py ${man_pages} ${CMAKE_CURRENT_SOURCE_DIR}/README.md
    VERBATIM)
  add_custom_target(archive_texts ALL DEPENDS ${texts_out})
  install(FILES ${texts_out} DESTINATION . COMPONENT tool)
else()
  install(TARGETS ${tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(DISTAG_PACKAGING STREQUAL "deb")
    # Debian's policy: man pages gzipped at the highest level, and each
    # package's copyright and changelog in its own doc folder.
    set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/deb)
    set(man_gz ${deb_dir}/distag.1.gz ${deb_dir}/distag-find.1.gz ${deb_dir}/distag-apply.1.gz)
    set(changelog_gz ${deb_dir}/changelog.gz)
    add_custom_command(OUTPUT ${man_gz} ${changelog_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}
      COMMAND sh -c "for f in \"$@\"; do gzip -9n < \"$f\" > \"$0/$(basename \"$f\").gz\" || exit; done"
        ${deb_dir} ${man_pages} ${package_src}/debian/changelog
      DEPENDS ${man_pages} ${package_src}/debian/changelog VERBATIM)
    add_custom_target(deb_docs ALL DEPENDS ${man_gz} ${changelog_gz})
    install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
    foreach(component_package tool:distag dev:libdistag-dev)
      string(REPLACE ":" ";" pair ${component_package})
      list(GET pair 0 component)
      list(GET pair 1 deb_name)
      install(FILES ${package_src}/debian/copyright ${changelog_gz}
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_name} COMPONENT ${component})
    endforeach()
  else()
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  endif()

  # The block library: header, static library, CMake package
  # (find_package(distag) gives distag::tag_block) and pkg-config file.
  install(TARGETS tag_block EXPORT distagTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT dev)
  install(DIRECTORY include/distag DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/distag)
  install(EXPORT distagTargets NAMESPACE distag:: DESTINATION ${package_dir} COMPONENT dev)
  configure_package_config_file(cmake/distagConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/distagConfig.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/distagConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/distagConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/distagConfigVersion.cmake
          DESTINATION ${package_dir} COMPONENT dev)
  # The .pc file finds the prefix from its own place, so the install can move.
  file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
  set(pc_libdir ${CMAKE_INSTALL_LIBDIR})
  configure_file(cmake/distag.pc.in ${CMAKE_CURRENT_BINARY_DIR}/distag.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/distag.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# ---- packages (cpack, run by package/build.sh) ----
set(CPACK_PACKAGE_NAME distag)
set(CPACK_PACKAGE_VENDOR "the distag developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The distag developers <distag@example.org>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(DISTAG_PACKAGING STREQUAL "deb")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool dev)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME distag)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdistag-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  # Each package's description: its first line is the synopsis, the rest
  # the extended description. CPack would put the project's summary in
  # front of both unless that summary is its own default.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
  set(CPACK_DEBIAN_TOOL_DESCRIPTION
"check and edit the distortion tag block of a file in place
distag reads the 64-byte distortion tag block at a byte offset of a file
(0x360 unless told otherwise), refuses it if its four check words fail,
and can replace one of its 32 words or its three distortion parameters.
After each edit it repairs the check words and writes the 64 bytes back in
place; nothing else in the file is ever written. Concurrent runs on one
file lock the block and never lose an edit, and exit status 0 means the
edit is on disk. It then prints a report of the block.
.
distag-find finds the blocks in TIFF-structured files (plain TIFF, BigTIFF
and the camera formats built on it), shows them without writing, and
prints the values, or the 64 bytes, that restore each one exactly.
.
distag-apply applies such a listing to many files in one process, only
where a file's own directories put a block: a batch edit, or an undo.")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
"library to check and repair distortion tag blocks (development files)
The distag block library computes, verifies and repairs the four check
words of a 64-byte distortion tag block, finds such blocks in the
directories of a TIFF-structured file, and gives the text that restores a
distortion word: the same code the distag tools use. This package holds
its C++ headers, the static library, a CMake
package (find_package(distag) gives distag::tag_block) and a pkg-config
file (pkg-config --cflags --libs distag).")
elseif(DISTAG_PACKAGING STREQUAL "archive")
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(CPACK_PACKAGE_FILE_NAME distag-${PROJECT_VERSION}-win64)
    else()
      set(CPACK_PACKAGE_FILE_NAME distag-${PROJECT_VERSION}-win32)
    endif()
  else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME distag-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  endif()
endif()
include(CPack)
