# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE):
# what differs between the packages made from one build tree.

# The license text once in each package, where its platform looks for it:
# the .deb and the RPM are made of the program's component, the license
# component of their own and the manual page that names the program in
# /usr/bin (see cmake/packaging.cmake), all in one package. The tarball and
# the zip hold a plain install, the license in share/doc/brasken/LICENSE or
# LICENSE.txt beside the program.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL brasken debian packaged_manual)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL brasken rpm_license packaged_manual)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # A zip entry's DOS date is in local time: the archive is written in UTC,
  # so that the time zone of the machine does not show in it.
  set(ENV{TZ} UTC0)
endif()
