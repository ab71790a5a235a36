# The manual page of one platform, from the one page source that all
# platforms share (docs/brasken.1.in). A stretch of lines meant for one
# platform alone stands between two roff comment lines,
#   .\" {linux        or   .\" {windows
#   ...
#   .\" }
# and every line outside such a stretch belongs to every page. For a page,
# the stretches of its platform are kept, those of the other dropped, and
# the marker lines themselves go, so that the page reads as if written for
# its platform alone; then its @VARIABLE@s are filled in, as configure_file
# does. Stretches do not nest.
#
#   brasken_manual_page(PLATFORM OUTPUT)  PLATFORM: linux or windows

set(BRASKEN_MANUAL_SOURCE "${PROJECT_SOURCE_DIR}/docs/brasken.1.in")
# The page source is read here rather than by configure_file, so its change
# is named as a reason to configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${BRASKEN_MANUAL_SOURCE}")

function(brasken_manual_page platform output)
  if(NOT platform MATCHES "^(linux|windows)$")
    message(FATAL_ERROR "brasken_manual_page: the platform is linux or windows, not ${platform}")
  endif()
  file(READ "${BRASKEN_MANUAL_SOURCE}" text)
  set(page "")
  # The platform of the stretch the line is in; empty outside one.
  set(stretch "")
  set(number 0)
  while(NOT text STREQUAL "")
    math(EXPR number "${number} + 1")
    string(FIND "${text}" "\n" end)
    set(line_end "")
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
      set(line_end "\n")
    endif()
    string(SUBSTRING "${line}" 0 5 opening)
    if(opening STREQUAL ".\\\" {")
      string(SUBSTRING "${line}" 5 -1 name)
      if(NOT name MATCHES "^(linux|windows)$")
        message(FATAL_ERROR "docs/brasken.1.in:${number}: a stretch for linux or windows, not '${name}'")
      elseif(stretch)
        message(FATAL_ERROR "docs/brasken.1.in:${number}: a stretch opens inside the one for ${stretch}")
      endif()
      set(stretch "${name}")
    elseif(line STREQUAL ".\\\" }")
      if(NOT stretch)
        message(FATAL_ERROR "docs/brasken.1.in:${number}: a stretch closes that never opened")
      endif()
      set(stretch "")
    elseif(NOT stretch OR stretch STREQUAL platform)
      string(APPEND page "${line}${line_end}")
    endif()
  endwhile()
  if(stretch)
    message(FATAL_ERROR "docs/brasken.1.in: the stretch for ${stretch} never closes")
  endif()
  # Written only where it changed, so that what is made from it is not
  # made again for nothing.
  file(CONFIGURE OUTPUT "${output}" CONTENT "${page}" @ONLY)
endfunction()
