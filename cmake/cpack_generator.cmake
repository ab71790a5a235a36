# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE):
# what differs between the packages made from one build tree.

# No package where the version cannot be told or a file it is made from is
# missing (cmake/packaging.cmake says which).
if(CPACK_BRASKEN_REFUSAL)
  message(FATAL_ERROR "No package is made: ${CPACK_BRASKEN_REFUSAL}")
endif()

# The license text once in each package, where its platform looks for it,
# and each kind's own manual page, README and zsh folder: the .deb and the
# RPM are made of the program's component, the license component of their
# own and the component of their kind (see cmake/packaging.cmake), all in
# one package. The tarball and the zip hold a plain install, the license
# in share/doc/brasken/LICENSE or LICENSE.txt beside the program.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL brasken debian deb)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL brasken rpm_license rpm)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # A zip entry's DOS date is in local time: the archive is written in UTC,
  # so that the time zone of the machine does not show in it.
  set(ENV{TZ} UTC0)
endif()
