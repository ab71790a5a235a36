# Makes a Windows installer from the files of an install, in script mode:
#   cmake -DSETTINGS=BUILD/msi/settings.cmake -DSTAGE=FOLDER -DVERSION=X.Y.Z
#         -DSCOPE=machine|user -DOUTPUT=NAME.msi [-DREFUSAL=WHY] -P cmake/msi.cmake
# VERSION is the installer's numeric version (MAJOR.MINOR.N, N the commits
# since the release); a REFUSAL that is not empty says why no installer
# may be made, and the run fails with it. SCOPE is whom it installs for:
# machine, every user, into Program Files\Brasken, the folder appended to
# the machine's PATH, with an administrator's rights; user, the user who
# runs it, without elevation, into %LOCALAPPDATA%\Programs\Brasken, the
# folder appended to that user's PATH.
# SETTINGS (written by cmake/packaging.cmake) holds the product's name,
# maker, summary and upgrade codes and this source tree's folder; STAGE holds
# the files as they are to be installed, brasken.exe at its top. The
# `msi` target of a Windows build stages its install and runs this once for
# each scope; the tests run it again with another version or other files.
#
# wixl (Debian package wixl) builds the database; msibuild (msitools)
# then adds what wixl cannot write: the PATH entry and upgrades from a
# build of the same version. Two runs on the same files give the
# same bytes: the product and package codes are derived from the version
# and the files' contents, every file is dated by SOURCE_DATE_EPOCH, and
# where that is set the clock of both tools is held at it (libfaketime,
# preloaded), for the times in the summary information.
cmake_minimum_required(VERSION 3.20)
foreach(variable SETTINGS STAGE VERSION SCOPE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "cmake/msi.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT SCOPE MATCHES "^(machine|user)$")
  message(FATAL_ERROR "cmake/msi.cmake: SCOPE is machine or user, not ${SCOPE}")
endif()
if(REFUSAL)
  message(FATAL_ERROR "No installer is made: ${REFUSAL}")
endif()
include("${SETTINGS}")
# Each scope is a product of its own, with an upgrade code of its own (see
# cmake/packaging.cmake): Windows Installer upgrades a product only by one
# of the same scope.
if(SCOPE STREQUAL "user")
  set(upgrade_code "${MSI_USER_UPGRADE_CODE}")
else()
  set(upgrade_code "${MSI_UPGRADE_CODE}")
endif()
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

# What the codes are derived from: the scope, the version, everything the
# database is made from (the product's facts, this script, the description
# it fills in; not the folders they are in) and every file's name and
# contents, so that an installer that differs in anything is a product of
# its own, which replaces an installed build of the same version as a newer
# version does, and the two scopes' installers of the same files never
# share a code.
set(manifest "${SCOPE}\n${VERSION}\n${MSI_PRODUCT_NAME}\n${MSI_MANUFACTURER}\n${MSI_SUMMARY}\n${upgrade_code}\n")
foreach(input "${CMAKE_CURRENT_LIST_FILE}" "${MSI_SOURCE_DIR}/packaging/windows/brasken.wxs.in")
  file(SHA256 "${input}" sum)
  string(APPEND manifest "${sum}\n")
endforeach()
foreach(file ${files})
  file(SHA256 "${STAGE}/${file}" sum)
  string(APPEND manifest "${sum} ${file}\n")
endforeach()
string(UUID product_code NAMESPACE "${upgrade_code}" NAME "product\n${manifest}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE "${upgrade_code}" NAME "package\n${manifest}" TYPE SHA1 UPPER)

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
# own. Installed for the machine, a component's key is its file. Installed
# for a user, into the user's profile, Windows Installer wants each
# component keyed by a value under HKCU (ICE38) and each folder the package
# makes removed again (ICE64): a file's component keys on a value of its
# own under HKCU\Software\Brasken, and each folder, the user's Programs
# among them, has a component of its own that removes it at the product's
# removal (if it is empty then), keyed likewise (wixl's RemoveFolder takes
# no Directory: it removes its component's folder). wixl derives each
# component's code from its folder and file, or its identifier and key,
# the same in every version, as upgrades want.
set(user_key "Software\\${MSI_PRODUCT_NAME}")
set(component_refs "")
# user_key_path ID INDENT OUTPUT: the HKCU value that is component ID's key.
function(user_key_path id indent output)
  set(${output} "${indent}<RegistryValue Root=\"HKCU\" Key=\"${user_key}\" Name=\"${id}\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n"
      PARENT_SCOPE)
endfunction()
# folder_remover DIRECTORY INDENT OUTPUT: the component, in the Directory
# DIRECTORY, that removes it (per-user only).
function(folder_remover directory indent output)
  set(id "remove_${directory}")
  user_key_path("${id}" "${indent}  " key)
  set(${output} "${indent}<Component Id=\"${id}\" Guid=\"*\" Win64=\"yes\">\n"
                "${indent}  <RemoveFolder Id=\"${id}\" On=\"uninstall\"/>\n${key}"
                "${indent}</Component>\n" PARENT_SCOPE)
  set(component_refs "${component_refs}      <ComponentRef Id=\"${id}\"/>\n" PARENT_SCOPE)
endfunction()
function(emit_folder folder indent output)
  set(xml "")
  foreach(file ${files})
    get_filename_component(parent "${file}" DIRECTORY)
    if(parent STREQUAL folder)
      set(id "${id_of_${file}}")
      get_filename_component(name "${file}" NAME)
      # The component's key: the file itself, or for a user its HKCU value.
      if(SCOPE STREQUAL "user")
        set(file_key "")
        user_key_path("${id}" "${indent}  " key)
      else()
        set(file_key " KeyPath=\"yes\"")
        set(key "")
      endif()
      string(APPEND xml "${indent}<Component Id=\"${id}\" Guid=\"*\" Win64=\"yes\">\n"
                        "${indent}  <File Id=\"${id}\" Name=\"${name}\" Source=\"${file}\"${file_key}/>\n${key}"
                        "${indent}</Component>\n")
      string(APPEND component_refs "      <ComponentRef Id=\"${id}\"/>\n")
    endif()
  endforeach()
  if(SCOPE STREQUAL "user")
    if(folder STREQUAL "")
      folder_remover(INSTALLDIR "${indent}" remover)
    else()
      folder_remover("${id_of_${folder}}" "${indent}" remover)
    endif()
    string(APPEND xml "${remover}")
  endif()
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
if(SCOPE STREQUAL "user")
  folder_remover(PROGRAMS "          " PROGRAMS_REMOVER)
  emit_folder("" "            " FOLDERS)
else()
  set(PROGRAMS_REMOVER "")
  emit_folder("" "          " FOLDERS)
endif()
set(COMPONENT_REFS "${component_refs}")

set(PRODUCT_CODE "${product_code}")
set(PRODUCT_NAME "${MSI_PRODUCT_NAME}")
set(MANUFACTURER "${MSI_MANUFACTURER}")
set(SUMMARY "${MSI_SUMMARY}")
set(UPGRADE_CODE "${upgrade_code}")
get_filename_component(work "${OUTPUT}.parts" ABSOLUTE)
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
configure_file("${MSI_SOURCE_DIR}/packaging/windows/brasken.wxs.in" "${work}/brasken.wxs" @ONLY)

# The PATH entry: the install folder appended to the PATH when the program's
# component is installed and taken out again when it is removed (= set,
# - remove; * the machine's, in HKLM, and without it the user's, in
# HKCU\Environment; [~]; appends to what is there).
if(SCOPE STREQUAL "user")
  set(path_name "=-PATH")
else()
  set(path_name "=-*PATH")
endif()
file(WRITE "${work}/Environment.idt"
  "Environment\tName\tValue\tComponent_\n"
  "s72\tl255\tL255\ts72\n"
  "Environment\tEnvironment\n"
  "PATH\t${path_name}\t[~];[INSTALLDIR]\t${id_of_brasken.exe}\n")
# The upgrades: every earlier version and this one (another build of it) is
# found to be replaced; a later version is only found, and the launch
# condition that wixl wrote for it refuses the install. Attributes: 1
# migrates the features, 512 includes the upper version, 2 only detects.
file(WRITE "${work}/Upgrade.idt"
  "UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty\n"
  "s38\tS20\tS20\tS255\ti4\tS255\ts72\n"
  "Upgrade\tUpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\n"
  "{${upgrade_code}}\t\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED\n"
  "{${upgrade_code}}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n")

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
