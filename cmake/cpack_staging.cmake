# Run by cpack on the staged files before it makes each package
# (CPACK_PRE_BUILD_SCRIPTS).

# The folders that the install makes take the modes that cpack's umask
# leaves: under umask 0002 or 077 they would be 775 or 700. Every package
# is to hold what umask 022 leaves, as dpkg-buildpackage sets it, whatever
# the packager's: group and others get the owner's permissions without
# write (755 for the folders and the program, 644 for the other files).
#
# Every staged file is dated by SOURCE_DATE_EPOCH when it is set. The
# archives date their entries so by themselves, but rpmbuild takes the
# files' own dates, only clamped to it: a file left unchanged by a checkout
# keeps an older date than a fresh clone's copy of it.
if(CMAKE_HOST_UNIX)
  execute_process(COMMAND chmod -R go=u-w "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()

# No zip without its manual: when groff's html device was missing at
# configure time, the build goes on without brasken.html, and the zip is
# refused here, unless the packager asked for one without the manual.
if(CPACK_GENERATOR STREQUAL "ZIP" AND NOT CPACK_BRASKEN_ZIP_WITHOUT_MANUAL
   AND NOT EXISTS "${CPACK_TEMPORARY_DIRECTORY}/brasken.html")
  message(FATAL_ERROR "The zip would hold no manual (brasken.html): no groff with its html device "
                      "was found when the build was configured. Install groff (Debian package groff) "
                      "and configure again, or configure with -DBRASKEN_ZIP_WITHOUT_MANUAL=ON for a zip "
                      "without the manual.")
endif()
