# What an install holds and the packages made from it:
#   cpack -G DEB   the Debian package (a default Linux build)
#   cpack -G RPM   the RPM package (a default Linux build)
#   cpack -G TGZ   the self-contained tarball (a BRASKEN_STATIC build)
#   cpack -G ZIP   the Windows archive (the MinGW build)
# Every generated file is made from what the repository holds, with nothing
# of the build's own time in it, so that two builds of one commit with the
# same SOURCE_DATE_EPOCH give the same bytes, whatever the time zone, the
# locale, the umask and the number of build jobs. Each package comes with
# NAME.sha256 beside it, which `sha256sum -c` reads.
include(GNUInstallDirs)

# Everything an install holds is in this component but the license text,
# which each package holds once, where its platform looks for it (see
# below).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME brasken)

# The manual page with the release filled in; everything below, and CI's
# checks of the page, read this one. Its cron example names the program by
# the path an install from this build gives it: under the configured
# prefix, for a plain install and the tarball (on Windows, which has no
# cron, the packages' path). The .deb and the RPM install under /usr
# whatever the prefix, and hold a copy of the page that names
# /usr/bin/brasken.
if(WIN32)
  set(BRASKEN_PROGRAM_PATH "/usr/bin/brasken")
else()
  set(BRASKEN_PROGRAM_PATH "${CMAKE_INSTALL_FULL_BINDIR}/brasken")
endif()
set(configured_manual "${CMAKE_BINARY_DIR}/brasken.1")
configure_file(${PROJECT_SOURCE_DIR}/docs/brasken.1.in "${configured_manual}" @ONLY)
set(BRASKEN_PROGRAM_PATH "/usr/bin/brasken")
set(packaged_manual "${CMAKE_BINARY_DIR}/packaged/brasken.1")
configure_file(${PROJECT_SOURCE_DIR}/docs/brasken.1.in "${packaged_manual}" @ONLY)

if(WIN32)
  # The archive's top: the program beside its templates, texts with CR LF,
  # and the manual as a page any browser opens (Windows has no man). The
  # README is the one written for Windows users, not the developers'.
  set(windows_texts "${CMAKE_BINARY_DIR}/windows")
  set(crlf_outputs)
  file(GLOB example_templates RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/examples/*.TPL")
  foreach(pair "packaging/windows/README.txt|README.txt" "LICENSE|LICENSE.txt" ${example_templates})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair -1 target)
    add_custom_command(OUTPUT "${windows_texts}/${target}"
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${windows_texts}/${target}
              -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS "${PROJECT_SOURCE_DIR}/${source}" VERBATIM)
    list(APPEND crlf_outputs "${windows_texts}/${target}")
  endforeach()

  # The zip holds the manual, made by groff's html device. Without groff
  # the program still builds, but making the zip fails (the check is in
  # cmake/cpack_staging.cmake), unless this option says that the zip is to
  # be made without the manual.
  option(BRASKEN_ZIP_WITHOUT_MANUAL "Make the Windows zip without its manual (brasken.html), needing no groff" OFF)
  set(CPACK_BRASKEN_ZIP_WITHOUT_MANUAL "${BRASKEN_ZIP_WITHOUT_MANUAL}")
  set(manual_page)
  if(BRASKEN_ZIP_WITHOUT_MANUAL)
    message(STATUS "BRASKEN_ZIP_WITHOUT_MANUAL: the zip will hold no manual")
  else()
    find_program(BRASKEN_GROFF groff)
    set(no_html 1)
    if(BRASKEN_GROFF)
      execute_process(COMMAND ${BRASKEN_GROFF} -Thtml INPUT_FILE /dev/null RESULT_VARIABLE no_html
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(no_html)
      message(WARNING "no groff with its html device (Debian package groff): brasken.exe builds, but "
                      "making the zip will fail; install groff, or configure with "
                      "-DBRASKEN_ZIP_WITHOUT_MANUAL=ON for a zip without the manual")
    else()
      # groff dates the page by SOURCE_DATE_EPOCH when it is set; in UTC, so
      # that the zone of the build machine does not show. Its lines end in
      # LF, and the page, a text file of the zip, gets CR LF like the others.
      set(manual_page "${windows_texts}/brasken.html")
      add_custom_command(OUTPUT "${manual_page}"
        COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 sh -c "\"$0\" -Thtml -man \"$1\" > \"$2\""
                ${BRASKEN_GROFF} ${configured_manual} ${CMAKE_BINARY_DIR}/brasken.html
        COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/brasken.html -DOUT=${manual_page}
                -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
        DEPENDS "${configured_manual}" VERBATIM)
    endif()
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
  add_custom_command(OUTPUT packaged/brasken.1.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > packaged/brasken.1.gz" ${packaged_manual}
    DEPENDS "${packaged_manual}" VERBATIM)
  # The changelogs: the project's own (CHANGELOG.md) in every install, and
  # the Debian package's history for the .deb, under the names Debian
  # gives them.
  add_custom_command(OUTPUT changelog.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > changelog.gz" ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" VERBATIM)
  add_custom_command(OUTPUT changelog.Debian.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > changelog.Debian.gz" ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" VERBATIM)
  add_custom_target(compressed_docs ALL DEPENDS
    "${CMAKE_BINARY_DIR}/brasken.1.gz" "${CMAKE_BINARY_DIR}/packaged/brasken.1.gz" "${CMAKE_BINARY_DIR}/changelog.gz"
    "${CMAKE_BINARY_DIR}/changelog.Debian.gz")

  install(TARGETS brasken RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program (as the packages have it) also loses the compilers'
  # version notes, which nothing reads at run time.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brasken\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  # The manual page: the configured prefix's copy in a plain install and the
  # tarball (component manual), the /usr copy in the .deb and the RPM
  # (packaged_manual), as cmake/cpack_generator.cmake chooses.
  install(FILES "${CMAKE_BINARY_DIR}/brasken.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
  install(FILES "${CMAKE_BINARY_DIR}/packaged/brasken.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT packaged_manual EXCLUDE_FROM_ALL)
  install(FILES README.md "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # Where bash-completion looks for a command's completion when it is first
  # completed.
  install(FILES packaging/bash-completion/brasken DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

  # The license text, once in each package, where its platform looks for
  # it: beside the other documents in a plain install and in the tarball
  # (component license), as Debian's machine-readable copyright file in
  # the .deb (component debian, with the Debian changelog and the lintian
  # overrides that the Debian source package installs too), in
  # /usr/share/licenses in the RPM
  # (rpm_license). The last two are left out of a plain install; which
  # components a package holds is chosen by generator in
  # cmake/cpack_generator.cmake.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
  install(FILES packaging/debian/copyright "${CMAKE_BINARY_DIR}/changelog.Debian.gz"
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES packaging/debian/brasken.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME brasken COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${PROJECT_NAME}
          COMPONENT rpm_license EXCLUDE_FROM_ALL)
endif()

# The package's facts are those of the Debian source package's control
# file, written there once for every package: the maintainer, the section
# and priority, the home page, and the summary and description of the
# binary package (its continuation lines unindented, " ." an empty line).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/debian/control")
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/debian/control" control_lines)
set(control_field "")
foreach(line IN LISTS control_lines)
  if(line MATCHES "^([A-Za-z-]+): *(.*)$")
    set(control_field "${CMAKE_MATCH_1}")
    set("control_${control_field}" "${CMAKE_MATCH_2}")
  elseif(control_field STREQUAL "Description" AND line MATCHES "^ (.*)$")
    set(text "${CMAKE_MATCH_1}")
    if(text STREQUAL ".")
      set(text "")
    endif()
    if(DEFINED control_long_description)
      string(APPEND control_long_description "\n${text}")
    else()
      set(control_long_description "${text}")
    endif()
  endif()
endforeach()
foreach(field Maintainer Section Priority Homepage Description)
  if(NOT DEFINED "control_${field}")
    message(FATAL_ERROR "packaging/debian/control has no ${field} field")
  endif()
endforeach()

set(CPACK_PACKAGE_NAME brasken)
set(CPACK_PACKAGE_VENDOR "The Brasken developers")
set(CPACK_PACKAGE_CONTACT "${control_Maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${control_Description}")
set(CPACK_PACKAGE_DESCRIPTION "${control_long_description}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# An archive unpacks into the directory it is unpacked in (for the tarball,
# a prefix such as /usr/local): a directory of its own with a dot in its
# name would keep the templates beside the program from their extension.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
if(BRASKEN_STATIC)
  set(CPACK_PACKAGE_FILE_NAME "brasken-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
# Read by cpack for each generator, after this configuration: what differs
# between the packages of one build tree.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_generator.cmake")
# Run on the staged files before each package is made, and on each package
# made before cpack copies it out and writes its checksum.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack_staging.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack_package.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "${control_Section}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "${control_Priority}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The RPM: its dependencies are found by rpmbuild itself. It owns no
# folder of the system's: the manual's folders, /usr/share/licenses and the
# folders of bash completions belong to the filesystem package, as
# /usr/share/doc does already by CPack's default.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# RPM's summary starts with a capital.
string(SUBSTRING "${control_Description}" 0 1 first_letter)
string(SUBSTRING "${control_Description}" 1 -1 other_letters)
string(TOUPPER "${first_letter}" first_letter)
set(CPACK_RPM_PACKAGE_SUMMARY "${first_letter}${other_letters}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_URL "${control_Homepage}")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses
    /usr/share/bash-completion /usr/share/bash-completion/completions)
# Reproducible: the build time taken from SOURCE_DATE_EPOCH, no file dated
# later than that, and a build host that names no machine. No build-id
# links: they serve debug-information packages, of which there is none,
# and would give the package folders in /usr/lib.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${CPACK_PACKAGE_CONTACT}"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define _buildhost reproducible"
  "%define _build_id_links none")
set(CPACK_RPM_PACKAGE_RELEASE 1)
# The RPM's change log is the Debian changelog in RPM's form, so that the
# release history is written once: each entry's version, author and date,
# and its items.
if(NOT WIN32)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/debian/changelog")
  file(READ "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" debian_changelog)
  string(ASCII 31 semicolon)
  string(REPLACE ";" "${semicolon}" debian_changelog "${debian_changelog}")
  string(REPLACE "\n" ";" debian_changelog "${debian_changelog}")
  set(rpm_changelog "")
  foreach(line IN LISTS debian_changelog)
    if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
      # The upstream version: the Debian revision after the last "-" is
      # Debian's, RPM's release its own.
      string(REGEX REPLACE "-[^-]*$" "" entry_version "${CMAKE_MATCH_1}")
      set(entry_items "")
    elseif(line MATCHES "^  \\* (.*)")
      string(APPEND entry_items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)")
      string(APPEND entry_items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
             "${CMAKE_MATCH_1} - ${entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n${entry_items}\n")
    endif()
  endforeach()
  string(REPLACE "${semicolon}" ";" rpm_changelog "${rpm_changelog}")
  string(STRIP "${rpm_changelog}" rpm_changelog)
  file(WRITE "${CMAKE_BINARY_DIR}/rpm-changelog" "${rpm_changelog}\n")
  set(CPACK_RPM_CHANGELOG_FILE "${CMAKE_BINARY_DIR}/rpm-changelog")
endif()

if(WIN32)
  # The Windows installer, beside the zip: `cmake --build BUILD --target msi`
  # stages a stripped install of the zip's files and makes
  # brasken-VERSION-win64.msi and its checksum from them (cmake/msi.cmake).
  # The upgrade code is the product's for good: every version's installer
  # carries it, so that a newer one finds and replaces an older one.
  set(msi_work "${CMAKE_BINARY_DIR}/msi")
  file(CONFIGURE OUTPUT "${msi_work}/settings.cmake" CONTENT [[
set(MSI_PRODUCT_NAME "Brasken")
set(MSI_MANUFACTURER "@CPACK_PACKAGE_VENDOR@")
set(MSI_SUMMARY "@CPACK_PACKAGE_DESCRIPTION_SUMMARY@")
set(MSI_UPGRADE_CODE "ADB7E7C1-B7A0-479F-AF54-B341F6C5FF13")
set(MSI_SOURCE_DIR "@PROJECT_SOURCE_DIR@")
]] @ONLY)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${msi_work}/stage"
    COMMAND ${CMAKE_COMMAND} --install "${CMAKE_BINARY_DIR}" --prefix "${msi_work}/stage" --strip
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${msi_work}/settings.cmake -DSTAGE=${msi_work}/stage
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${CMAKE_BINARY_DIR}/brasken-${PROJECT_VERSION}-win64.msi
            -P ${PROJECT_SOURCE_DIR}/cmake/msi.cmake
    VERBATIM)
  add_dependencies(msi brasken windows_texts)
endif()

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # The package is for the target, and so are the C library it depends on
  # and the libraries dpkg-shlibdeps is to find that in.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/aarch64-linux-gnu/lib)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE aarch64)
endif()
include(CPack)
