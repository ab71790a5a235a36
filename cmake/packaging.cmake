# What an install holds and the packages made from it:
#   cpack -G DEB   the Debian package (a default Linux build)
#   cpack -G TGZ   the self-contained tarball (a BRASKEN_STATIC build)
#   cpack -G ZIP   the Windows archive (the MinGW build)
# Every generated file is made from what the repository holds, with nothing
# of the build's own time in it, so that two builds of one commit with the
# same SOURCE_DATE_EPOCH give the same bytes.
include(GNUInstallDirs)

# The manual page with the release filled in; everything below, and CI's
# checks of the page, read this one.
set(configured_manual "${CMAKE_BINARY_DIR}/brasken.1")
configure_file(${PROJECT_SOURCE_DIR}/docs/brasken.1.in "${configured_manual}" @ONLY)

if(WIN32)
  # The archive's top: the program beside its templates, texts with CR LF,
  # and the manual as a page any browser opens (Windows has no man).
  set(windows_texts "${CMAKE_BINARY_DIR}/windows")
  set(crlf_outputs)
  file(GLOB example_templates RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/examples/*.TPL")
  foreach(pair "README.md|README.txt" "LICENSE|LICENSE.txt" ${example_templates})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair -1 target)
    add_custom_command(OUTPUT "${windows_texts}/${target}"
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${windows_texts}/${target}
              -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS "${PROJECT_SOURCE_DIR}/${source}" VERBATIM)
    list(APPEND crlf_outputs "${windows_texts}/${target}")
  endforeach()
  find_program(BRASKEN_GROFF groff)
  set(no_html 1)
  if(BRASKEN_GROFF)
    execute_process(COMMAND ${BRASKEN_GROFF} -Thtml INPUT_FILE /dev/null RESULT_VARIABLE no_html
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  set(manual_page)
  if(no_html)
    message(WARNING "no groff with its html device (Debian package groff): the zip will hold no manual")
  else()
    # groff dates the page by SOURCE_DATE_EPOCH when it is set; in UTC, so
    # that the zone of the build machine does not show.
    set(manual_page "${windows_texts}/brasken.html")
    add_custom_command(OUTPUT "${manual_page}"
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 sh -c "\"$0\" -Thtml -man \"$1\" > \"$2\""
              ${BRASKEN_GROFF} ${configured_manual} ${manual_page}
      DEPENDS "${configured_manual}" VERBATIM)
  endif()
  add_custom_target(windows_texts ALL DEPENDS ${crlf_outputs} ${manual_page})

  install(TARGETS brasken RUNTIME DESTINATION .)
  install(FILES "${windows_texts}/README.txt" "${windows_texts}/LICENSE.txt" ${manual_page} DESTINATION .)
  foreach(template ${example_templates})
    install(FILES "${windows_texts}/${template}" DESTINATION examples)
  endforeach()
else()
  # The manual page compressed as Debian asks: best compression, no name
  # and no time stamp in the gzip header.
  add_custom_command(OUTPUT brasken.1.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > brasken.1.gz" ${configured_manual}
    DEPENDS "${configured_manual}" VERBATIM)
  add_custom_command(OUTPUT changelog.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > changelog.gz" ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" VERBATIM)
  add_custom_target(compressed_docs ALL DEPENDS
    "${CMAKE_BINARY_DIR}/brasken.1.gz" "${CMAKE_BINARY_DIR}/changelog.gz")

  install(TARGETS brasken RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program (as the packages have it) also loses the compilers'
  # version notes, which nothing reads at run time.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brasken\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES "${CMAKE_BINARY_DIR}/brasken.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE packaging/debian/copyright "${CMAKE_BINARY_DIR}/changelog.gz"
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME brasken)
set(CPACK_PACKAGE_VENDOR "The Brasken developers")
set(CPACK_PACKAGE_CONTACT "The Brasken developers <brasken@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a template into a line of text for a log")
set(CPACK_PACKAGE_DESCRIPTION
  "brasken reads a template file with & macros for the date and time, for up
to nine command-line parameters and for environment variables, and writes the
resulting line to standard output, to be appended to a log file.")
set(CPACK_STRIP_FILES ON)
# An archive unpacks into the directory it is unpacked in (for the tarball,
# a prefix such as /usr/local): a directory of its own with a dot in its
# name would keep the templates beside the program from their extension.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
if(BRASKEN_STATIC)
  set(CPACK_PACKAGE_FILE_NAME "brasken-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # The package is for the target, and so are the C library it depends on
  # and the libraries dpkg-shlibdeps is to find that in.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/aarch64-linux-gnu/lib)
endif()
include(CPack)
