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

# What a package made here is built from under packaging/: without one of
# these files the program still configures, builds, tests and installs,
# and a package or the installer is refused naming the file.
set(packaging_files packaging/debian/control packaging/debian/copyright packaging/debian/brasken.lintian-overrides
    packaging/windows/README.txt packaging/windows/brasken.wxs.in)
set(packaging_missing "")
foreach(file ${packaging_files})
  if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${file}")
    list(APPEND packaging_missing "${file}")
  endif()
endforeach()
if(NOT EXISTS "${BRASKEN_DEBIAN_CHANGELOG}")
  list(APPEND packaging_missing packaging/debian/changelog)
endif()
if(packaging_missing)
  string(JOIN ", " packaging_missing ${packaging_missing})
  message(STATUS "No packages from this tree: it lacks ${packaging_missing}")
endif()
# Why cpack and the installer refuse to make anything; empty where they may.
set(CPACK_BRASKEN_REFUSAL "")
if(BRASKEN_VERSION_ERROR)
  set(CPACK_BRASKEN_REFUSAL "${BRASKEN_VERSION_ERROR}")
elseif(packaging_missing)
  set(CPACK_BRASKEN_REFUSAL "the source tree lacks ${packaging_missing}")
endif()

# The kind of package a build is installed into decides three files:
#   plain  a plain install and the tarball, under the configured prefix;
#   deb    the Debian package: its README compressed as Debian compresses
#          documents over 4 KB, the zsh function where Debian's zsh looks;
#   rpm    the RPM: the README as it is, the zsh function in site-functions.
# A distribution's build names its kind (packaging/debian/rules, the RPM
# build file), so that its plain install holds its kind's files; the .deb
# and the RPM that cpack makes from any build tree take theirs from the
# components of the same names (cmake/cpack_generator.cmake).
set(BRASKEN_PACKAGE_KIND plain CACHE STRING "The package this build is installed into: plain, deb or rpm")
set_property(CACHE BRASKEN_PACKAGE_KIND PROPERTY STRINGS plain deb rpm)
if(NOT BRASKEN_PACKAGE_KIND MATCHES "^(plain|deb|rpm)$")
  message(FATAL_ERROR "BRASKEN_PACKAGE_KIND is plain, deb or rpm, not ${BRASKEN_PACKAGE_KIND}")
endif()
set(package_kinds plain deb rpm)

# The manual page of each Linux kind: its version, the path its cron
# example names the program by and where it says the README is. The
# tarball and a plain install name them under the configured prefix; the
# .deb and the RPM install under /usr whatever the prefix. Each is the Linux
# page of the page source (cmake/manual_page.cmake); the Windows zip holds
# the Windows page, made below.
include(${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake)
if(NOT WIN32)
  set(plain_program "${CMAKE_INSTALL_FULL_BINDIR}/brasken")
  set(plain_readme "${CMAKE_INSTALL_FULL_DOCDIR}/README.md")
  set(deb_program "/usr/bin/brasken")
  set(deb_readme "/usr/share/doc/brasken/README.md.gz")
  set(rpm_program "/usr/bin/brasken")
  set(rpm_readme "/usr/share/doc/brasken/README.md")
  foreach(kind ${package_kinds})
    set(BRASKEN_PROGRAM_PATH "${${kind}_program}")
    set(BRASKEN_README_PATH "${${kind}_readme}")
    brasken_manual_page(linux "${CMAKE_BINARY_DIR}/${kind}/brasken.1")
  endforeach()
  # The plain page where the README says a build holds it, and CI reads it.
  configure_file("${CMAKE_BINARY_DIR}/plain/brasken.1" "${CMAKE_BINARY_DIR}/brasken.1" COPYONLY)
endif()

if(WIN32)
  # The archive's top: the program beside its templates, texts with CR LF,
  # and the manual as a page any browser opens (Windows has no man). The
  # README is the one written for Windows users, not the developers'.
  set(windows_texts "${CMAKE_BINARY_DIR}/windows")
  set(crlf_outputs)
  file(GLOB example_templates RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/examples/*.TPL")
  # README.txt names the artifacts by the version they bear: its
  # "@BRASKEN_VERSION@" is that version.
  set(windows_readme "${CMAKE_BINARY_DIR}/README.txt")
  if(EXISTS "${PROJECT_SOURCE_DIR}/packaging/windows/README.txt")
    set(BRASKEN_VERSION "${BRASKEN_VERSION_TEXT}")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/README.txt" "${windows_readme}" @ONLY)
  else()
    file(WRITE "${windows_readme}" "")
  endif()
  foreach(pair "${windows_readme}|README.txt" "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt"
          ${example_templates})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair -1 target)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${PROJECT_SOURCE_DIR}/${source}")
    endif()
    add_custom_command(OUTPUT "${windows_texts}/${target}"
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${windows_texts}/${target}
              -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS "${source}" VERBATIM)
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
      # The page is the Windows page of the page source, written for the
      # zip's and the installers' readers. groff dates it by
      # SOURCE_DATE_EPOCH when that is set; in UTC, so that the zone of the
      # build machine does not show. Its lines end in LF, and the page, a
      # text file of the zip, gets CR LF like the others.
      set(windows_manual "${CMAKE_BINARY_DIR}/windows-manual/brasken.1")
      brasken_manual_page(windows "${windows_manual}")
      set(manual_page "${windows_texts}/brasken.html")
      add_custom_command(OUTPUT "${manual_page}"
        COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 sh -c "\"$0\" -Thtml -man \"$1\" > \"$2\""
                ${BRASKEN_GROFF} ${windows_manual} ${CMAKE_BINARY_DIR}/brasken.html
        COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/brasken.html -DOUT=${manual_page}
                -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
        DEPENDS "${windows_manual}" VERBATIM)
    endif()
  endif()
  add_custom_target(windows_texts ALL DEPENDS ${crlf_outputs} ${manual_page})

  install(TARGETS brasken RUNTIME DESTINATION .)
  install(FILES "${windows_texts}/README.txt" "${windows_texts}/LICENSE.txt" ${manual_page} DESTINATION .)
  foreach(template ${example_templates})
    install(FILES "${windows_texts}/${template}" DESTINATION examples)
  endforeach()
else()
  # gzip as Debian asks: best compression, no name and no time stamp in
  # the header.
  set(compressed)
  set(to_compress "${CMAKE_BINARY_DIR}/plain/brasken.1|plain/brasken.1.gz"
      "${CMAKE_BINARY_DIR}/deb/brasken.1|deb/brasken.1.gz" "${CMAKE_BINARY_DIR}/rpm/brasken.1|rpm/brasken.1.gz"
      "${PROJECT_SOURCE_DIR}/README.md|deb/README.md.gz" "${PROJECT_SOURCE_DIR}/CHANGELOG.md|changelog.gz")
  # The Debian changelog, for the .deb alone, where the tree has one.
  if(EXISTS "${BRASKEN_DEBIAN_CHANGELOG}")
    list(APPEND to_compress "${BRASKEN_DEBIAN_CHANGELOG}|changelog.Debian.gz")
  endif()
  foreach(pair ${to_compress})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT "${target}"
      COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" "${source}" "${target}"
      DEPENDS "${source}" VERBATIM)
    list(APPEND compressed "${CMAKE_BINARY_DIR}/${target}")
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})

  install(TARGETS brasken RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program (as the packages have it) also loses the compilers'
  # version notes, which nothing reads at run time.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brasken\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The completion: the helper that lists the templates, and each shell's
  # file where that shell looks for a command's completion when it is first
  # completed (staged in the build tree by completion/).
  install(DIRECTORY "${BRASKEN_COMPLETION_STAGE}/brasken/" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/brasken)
  install(FILES "${BRASKEN_COMPLETION_STAGE}/bash-completion/completions/brasken"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
  install(FILES "${BRASKEN_COMPLETION_STAGE}/fish/vendor_completions.d/brasken.fish"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
  # What differs by kind, in a component of the kind's name: the one this
  # build is installed into is part of its plain install.
  set(plain_readme_file README.md)
  set(rpm_readme_file README.md)
  set(deb_readme_file "${CMAKE_BINARY_DIR}/deb/README.md.gz")
  set(plain_zsh_folder site-functions)
  set(rpm_zsh_folder site-functions)
  set(deb_zsh_folder vendor-completions)
  foreach(kind ${package_kinds})
    set(all_or_not EXCLUDE_FROM_ALL)
    if(kind STREQUAL BRASKEN_PACKAGE_KIND)
      set(all_or_not "")
    endif()
    install(FILES "${CMAKE_BINARY_DIR}/${kind}/brasken.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${kind} ${all_or_not})
    install(FILES "${${kind}_readme_file}" DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${kind} ${all_or_not})
    install(FILES "${BRASKEN_COMPLETION_STAGE}/zsh/site-functions/_brasken"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/${${kind}_zsh_folder} COMPONENT ${kind} ${all_or_not})
  endforeach()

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
# A tree without it makes no package, and its facts are left empty.
set(control_lines "Maintainer:;Section:;Priority:;Homepage:;Description:")
if(EXISTS "${PROJECT_SOURCE_DIR}/packaging/debian/control")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/debian/control")
  file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/debian/control" control_lines)
endif()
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
set(CPACK_PACKAGE_VERSION "${BRASKEN_VERSION_TEXT}")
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
  set(CPACK_PACKAGE_FILE_NAME "brasken-${BRASKEN_VERSION_TEXT}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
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
# folder of the system's: the manual's folders and /usr/share/licenses
# belong to the filesystem package, as /usr/share/doc does already by
# CPack's default, and the shells' completion folders to the shells.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# RPM's summary starts with a capital.
string(SUBSTRING "${control_Description}" 0 1 first_letter)
string(REGEX REPLACE "^." "" other_letters "${control_Description}")
string(TOUPPER "${first_letter}" first_letter)
set(CPACK_RPM_PACKAGE_SUMMARY "${first_letter}${other_letters}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_URL "${control_Homepage}")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses
    /usr/share/bash-completion /usr/share/bash-completion/completions /usr/share/zsh /usr/share/zsh/site-functions
    /usr/share/fish /usr/share/fish/vendor_completions.d)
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
# The RPM's change log is the Debian changelog in RPM's form, so that the
# release history is written once.
set(CPACK_RPM_PACKAGE_RELEASE ${BRASKEN_PACKAGE_RELEASE})
if(NOT WIN32 AND EXISTS "${BRASKEN_DEBIAN_CHANGELOG}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${BRASKEN_DEBIAN_CHANGELOG}")
  file(READ "${BRASKEN_DEBIAN_CHANGELOG}" debian_changelog)
  brasken_rpm_changelog(rpm_changelog "${debian_changelog}")
  file(WRITE "${CMAKE_BINARY_DIR}/rpm-changelog" "${rpm_changelog}")
  set(CPACK_RPM_CHANGELOG_FILE "${CMAKE_BINARY_DIR}/rpm-changelog")
endif()

if(WIN32)
  # The Windows installers, beside the zip: `cmake --build BUILD --target msi`
  # stages a stripped install of the zip's files and makes from them
  # brasken-VERSION-win64.msi, for the machine, and
  # brasken-VERSION-win64-user.msi, for the user who runs it without an
  # administrator, each with its checksum (cmake/msi.cmake).
  # The upgrade codes are the products' for good: every version's installer
  # of a scope carries that scope's, so that a newer one finds and replaces
  # an older one; changed, a new installer would no longer find and replace
  # the installed one. The two scopes are two products, each with a code of
  # its own: Windows Installer has no per-user install replace a per-machine
  # one or the other way, so a shared code would join them in nothing and
  # would only have one scope's upgrade rules name the other's product. The
  # user's was derived once from the machine's (string(UUID ... NAMESPACE
  # ADB7E7C1-B7A0-479F-AF54-B341F6C5FF13 NAME "perUser" TYPE SHA1 UPPER))
  # and is written here alone.
  set(msi_work "${CMAKE_BINARY_DIR}/msi")
  file(CONFIGURE OUTPUT "${msi_work}/settings.cmake" CONTENT [[
set(MSI_PRODUCT_NAME "Brasken")
set(MSI_MANUFACTURER "@CPACK_PACKAGE_VENDOR@")
set(MSI_SUMMARY "@CPACK_PACKAGE_DESCRIPTION_SUMMARY@")
set(MSI_UPGRADE_CODE "ADB7E7C1-B7A0-479F-AF54-B341F6C5FF13")
set(MSI_USER_UPGRADE_CODE "147935A5-D038-5945-9C90-C1F6EF0B3548")
set(MSI_SOURCE_DIR "@PROJECT_SOURCE_DIR@")
]] @ONLY)
  set(msi_run ${CMAKE_COMMAND} -DSETTINGS=${msi_work}/settings.cmake -DSTAGE=${msi_work}/stage
      -DVERSION=${BRASKEN_MSI_VERSION} "-DREFUSAL=${CPACK_BRASKEN_REFUSAL}")
  set(msi_name ${CMAKE_BINARY_DIR}/brasken-${BRASKEN_VERSION_TEXT}-win64)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${msi_work}/stage"
    COMMAND ${CMAKE_COMMAND} --install "${CMAKE_BINARY_DIR}" --prefix "${msi_work}/stage" --strip
    COMMAND ${msi_run} -DSCOPE=machine -DOUTPUT=${msi_name}.msi -P ${PROJECT_SOURCE_DIR}/cmake/msi.cmake
    COMMAND ${msi_run} -DSCOPE=user -DOUTPUT=${msi_name}-user.msi -P ${PROJECT_SOURCE_DIR}/cmake/msi.cmake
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
