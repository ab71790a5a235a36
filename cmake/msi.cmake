# Makes the Windows installer from the files of an install, in script mode:
#   cmake -DSETTINGS=BUILD/msi/settings.cmake -DSTAGE=FOLDER -DVERSION=X.Y.Z
#         -DOUTPUT=NAME.msi [-DREFUSAL=WHY] -P cmake/msi.cmake
# VERSION is the installer's numeric version (MAJOR.MINOR.N, N the commits
# since the release); a REFUSAL that is not empty says why no installer
# may be made, and the run fails with it.
# SETTINGS (written by cmake/packaging.cmake) holds the product's name,
# maker, summary and upgrade code and this source tree's folder; STAGE holds
# the files as they are to be installed, brasken.exe at its top. The
# `msi` target of a Windows build stages its install and runs this; the
# tests run it again with another version or other files.
#
# wixl (Debian package wixl) builds the database; msibuild (msitools)
# then adds what wixl cannot write: the machine PATH entry and upgrades
# from a build of the same version. Two runs on the same files give the
# same bytes: the product and package codes are derived from the version
# and the files' contents, every file is dated by SOURCE_DATE_EPOCH, and
# where that is set the clock of both tools is held at it (libfaketime,
# preloaded), for the times in the summary information.
cmake_minimum_required(VERSION 3.20)
foreach(variable SETTINGS STAGE VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "cmake/msi.cmake needs -D${variable}=...")
  endif()
endforeach()
if(REFUSAL)
  message(FATAL_ERROR "No installer is made: ${REFUSAL}")
endif()
include("${SETTINGS}")
get_filename_component(STAGE "${STAGE}" ABSOLUTE)
get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)

# tool VARIABLE PROGRAM PACKAGE: VARIABLE names PROGRAM, or the run fails
# naming the Debian package that brings it.
function(tool variable program package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "The installer needs ${program} (Debian package ${package}).")
  endif()
endfunction()
tool(wixl wixl wixl)
tool(msibuild msibuild msitools)

if(NOT EXISTS "${STAGE}/brasken.exe" OR NOT EXISTS "${STAGE}/brasken.html")
  message(FATAL_ERROR "${STAGE} holds no brasken.exe or no manual (brasken.html): the installer holds "
                      "both; the manual needs groff with its html device (Debian package groff) when "
                      "the build is configured.")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)

# What the codes are derived from: the version, everything the database is
# made from (the product's facts, this script, the description it fills
# in; not the folders they are in) and every file's name and contents, so
# that an installer that differs in anything is a product of its own, which
# replaces an installed build of the same version as a newer version does.
set(manifest "${VERSION}\n${MSI_PRODUCT_NAME}\n${MSI_MANUFACTURER}\n${MSI_SUMMARY}\n${MSI_UPGRADE_CODE}\n")
foreach(input "${CMAKE_CURRENT_LIST_FILE}" "${MSI_SOURCE_DIR}/packaging/windows/brasken.wxs.in")
  file(SHA256 "${input}" sum)
  string(APPEND manifest "${sum}\n")
endforeach()
foreach(file ${files})
  file(SHA256 "${STAGE}/${file}" sum)
  string(APPEND manifest "${sum} ${file}\n")
endforeach()
string(UUID product_code NAMESPACE "${MSI_UPGRADE_CODE}" NAME "product\n${manifest}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE "${MSI_UPGRADE_CODE}" NAME "package\n${manifest}" TYPE SHA1 UPPER)

# The database's identifier for each file and folder: letters, digits and
# underscores, after an underscore of its own; no two alike.
set(folders)
foreach(file ${files})
  get_filename_component(parent "${file}" DIRECTORY)
  while(NOT parent STREQUAL "" AND NOT parent IN_LIST folders)
    list(APPEND folders "${parent}")
    get_filename_component(parent "${parent}" DIRECTORY)
  endwhile()
endforeach()
list(SORT folders)
set(identifiers)
foreach(path ${files} ${folders})
  string(MAKE_C_IDENTIFIER "_${path}" id)
  if(id IN_LIST identifiers)
    message(FATAL_ERROR "${path} has the identifier ${id} of another file or folder")
  endif()
  list(APPEND identifiers "${id}")
  set("id_of_${path}" "${id}")
endforeach()

# The folders as nested Directory elements, each file a component of its
# own whose key is the file. wixl derives each component's code from its
# folder and file, the same in every version, as upgrades want.
set(component_refs "")
function(emit_folder folder indent output)
  set(xml "")
  foreach(file ${files})
    get_filename_component(parent "${file}" DIRECTORY)
    if(parent STREQUAL folder)
      set(id "${id_of_${file}}")
      get_filename_component(name "${file}" NAME)
      string(APPEND xml "${indent}<Component Id=\"${id}\" Guid=\"*\" Win64=\"yes\">\n"
                        "${indent}  <File Id=\"${id}\" Name=\"${name}\" Source=\"${file}\" KeyPath=\"yes\"/>\n"
                        "${indent}</Component>\n")
      string(APPEND component_refs "      <ComponentRef Id=\"${id}\"/>\n")
    endif()
  endforeach()
  foreach(below ${folders})
    get_filename_component(parent "${below}" DIRECTORY)
    if(parent STREQUAL folder)
      get_filename_component(name "${below}" NAME)
      emit_folder("${below}" "${indent}  " inner)
      string(APPEND xml "${indent}<Directory Id=\"${id_of_${below}}\" Name=\"${name}\">\n${inner}${indent}</Directory>\n")
    endif()
  endforeach()
  set(${output} "${xml}" PARENT_SCOPE)
  set(component_refs "${component_refs}" PARENT_SCOPE)
endfunction()
emit_folder("" "          " FOLDERS)
set(COMPONENT_REFS "${component_refs}")

set(PRODUCT_CODE "${product_code}")
set(PRODUCT_NAME "${MSI_PRODUCT_NAME}")
set(MANUFACTURER "${MSI_MANUFACTURER}")
set(SUMMARY "${MSI_SUMMARY}")
set(UPGRADE_CODE "${MSI_UPGRADE_CODE}")
get_filename_component(work "${OUTPUT}.parts" ABSOLUTE)
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
configure_file("${MSI_SOURCE_DIR}/packaging/windows/brasken.wxs.in" "${work}/brasken.wxs" @ONLY)

# The PATH entry: the install folder appended to the machine's PATH when the
# program's component is installed and taken out again when it is removed
# (= set, - remove, * the machine's; [~]; appends to what is there).
file(WRITE "${work}/Environment.idt"
  "Environment\tName\tValue\tComponent_\n"
  "s72\tl255\tL255\ts72\n"
  "Environment\tEnvironment\n"
  "PATH\t=-*PATH\t[~];[INSTALLDIR]\t${id_of_brasken.exe}\n")
# The upgrades: every earlier version and this one (another build of it) is
# found to be replaced; a later version is only found, and the launch
# condition that wixl wrote for it refuses the install. Attributes: 1
# migrates the features, 512 includes the upper version, 2 only detects.
file(WRITE "${work}/Upgrade.idt"
  "UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty\n"
  "s38\tS20\tS20\tS255\ti4\tS255\ts72\n"
  "Upgrade\tUpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\n"
  "{${MSI_UPGRADE_CODE}}\t\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED\n"
  "{${MSI_UPGRADE_CODE}}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n")

# The cabinet dates each file by its own date, in local time: every file
# is dated by SOURCE_DATE_EPOCH and both tools run in UTC.
set(clock "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${STAGE}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  # The build machine's own: the tools run there.
  execute_process(COMMAND uname -m OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(faketime libfaketime.so.1 PATHS /usr/lib/${machine}-linux-gnu/faketime /usr/lib/faketime
            /usr/lib64/faketime NO_DEFAULT_PATH)
  if(NOT faketime)
    message(FATAL_ERROR "With SOURCE_DATE_EPOCH set, the installer needs libfaketime (Debian package faketime).")
  endif()
  string(TIMESTAMP frozen "%Y-%m-%d %H:%M:%S" UTC)
  set(clock "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${faketime}" "FAKETIME=${frozen}")
endif()
set(ENV{TZ} UTC0)

# step COMMAND...: runs COMMAND under the fixed clock; on its failure the
# half-made installer is removed and the run fails.
function(step)
  execute_process(COMMAND ${clock} ${ARGN} WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${ARGV0} failed (${result}): no installer made")
  endif()
endfunction()

file(REMOVE "${OUTPUT}" "${OUTPUT}.sha256")
# wixl takes each file's path as relative to the folder it runs in.
step("${wixl}" --arch x64 --output "${OUTPUT}" "${work}/brasken.wxs")
step("${msibuild}" "${OUTPUT}" -i "${work}/Environment.idt")
step("${msibuild}" "${OUTPUT}" -i "${work}/Upgrade.idt")
step("${msibuild}" "${OUTPUT}" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)")
step("${msibuild}" "${OUTPUT}" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)")
# The summary information: the subject, the author, the platform and
# language (its ";" escaped from the list of arguments), and the package
# code, which wixl would otherwise draw at random.
step("${msibuild}" "${OUTPUT}" -s "${MSI_PRODUCT_NAME} ${VERSION}" "${MSI_MANUFACTURER}" "x64\;1033" "{${package_code}}")

file(SHA256 "${OUTPUT}" sum)
get_filename_component(name "${OUTPUT}" NAME)
file(WRITE "${OUTPUT}.sha256" "${sum}  ${name}\n")
file(REMOVE_RECURSE "${work}")
message(STATUS "made ${OUTPUT}, product code {${product_code}}")
