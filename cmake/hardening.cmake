# The flags every Linux build of the program gets by default: the hardening
# that Debian's dpkg-buildflags asks for and a little more, and source paths
# mapped so that a build does not depend on where its tree stands.
#
# A packager's choice wins: these flags go in front of what CXXFLAGS and
# LDFLAGS bring (CMAKE_CXX_FLAGS and the linker flags start from them), so a
# later -fno-stack-protector or -Wl,-z,lazy of the packager's takes effect,
# and _FORTIFY_SOURCE is defined only where the packager's flags leave it
# alone (Debian's define it as 2, and a second definition warns in every
# file).

# Paths inside the objects (debug information, __FILE__) name the tree
# relatively, so that two clones in different places build the same bytes.
# The compiler tries the last mapping first, and the build directory, which
# may lie inside the source tree, comes last.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(brasken_hardening "-fstack-protector-strong -fstack-clash-protection")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  # The counterpart of -fcf-protection, which aarch64 compilers refuse:
  # pointer authentication and branch target identification.
  string(APPEND brasken_hardening " -mbranch-protection=standard")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  string(APPEND brasken_hardening " -fcf-protection")
endif()
set(CMAKE_CXX_FLAGS "${brasken_hardening} ${CMAKE_CXX_FLAGS}")

# Read-only relocations bound at start: nothing of the program's tables is
# writable once it runs.
foreach(kind EXE SHARED)
  set(CMAKE_${kind}_LINKER_FLAGS "-Wl,-z,relro,-z,now ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()

# Level 3 also checks the copies into buffers whose size is known only at
# run time, which is every buffer of this program. It needs optimisation,
# and the sanitizers do their own checking.
string(TOUPPER "${CMAKE_BUILD_TYPE}" brasken_build_type)
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${brasken_build_type}}" MATCHES "_FORTIFY_SOURCE"
   AND NOT BRASKEN_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>")
endif()

# A position-independent program, so that its place in memory is random.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
