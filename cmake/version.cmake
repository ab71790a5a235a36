# The version every artifact bears, read from a commit itself, so that
# two clones of one commit name their artifacts alike.
#
# The commit that brings a heading "## VERSION (DATE)" to the top of
# CHANGELOG.md, VERSION being the one project() names, is that release: its
# artifacts bear VERSION. Every later commit is a snapshot of it, bearing
# VERSION+gitN.ID: N the commits since the release's commit, ID the first
# 12 hex digits of the commit's id (git's own abbreviation grows with the
# clone). dpkg and rpm both sort a snapshot after its release and the
# earlier snapshots, and before the next release.
#
# Two uses:
#   include(cmake/version.cmake) in the build, after project(): sets
#     BRASKEN_VERSION_TEXT, BRASKEN_MSI_VERSION (MAJOR.MINOR.N, the
#     numeric form an installer takes), BRASKEN_VERSION_ERROR (why no
#     package may be made; empty where they may) and
#     BRASKEN_DEBIAN_CHANGELOG (the Debian changelog, with a snapshot's
#     entry on top). A source tarball's VERSION file names the version
#     where it is present; git is asked only where it is absent (a
#     distribution may unpack the tarball inside a repository of its own).
#   cmake -DSOURCE=TREE -DCOMMIT=REV [-DOUT=FOLDER] -P cmake/version.cmake
#     prints the version REV's artifacts bear, and writes into FOLDER what
#     the source tarball of REV adds to its files: VERSION, the Debian
#     changelog and the RPM build file, both with the snapshot's entry and
#     version. It fails, saying why, where no version can be told.

# The Debian revision and the RPM release of every package made here.
set(BRASKEN_PACKAGE_RELEASE 1)

# brasken_git(OUT SOURCE ARGUMENTS...): OUT is git's output for ARGUMENTS
# in SOURCE, stripped, in the C locale and UTC so that no machine's own
# shows; OUT_FAILED is true where git failed or is missing.
function(brasken_git out source)
  find_program(BRASKEN_GIT git)
  set(${out}_FAILED TRUE PARENT_SCOPE)
  set(${out} "" PARENT_SCOPE)
  if(NOT BRASKEN_GIT)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0 ${BRASKEN_GIT} -C "${source}" ${ARGN}
                  OUTPUT_VARIABLE output RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    set(${out} "${output}" PARENT_SCOPE)
    set(${out}_FAILED FALSE PARENT_SCOPE)
  endif()
endfunction()

# brasken_top_heading(OUT SOURCE COMMIT): the first word after "## " of the
# first such heading in COMMIT's CHANGELOG.md ("1.0", "Unreleased"); empty
# where it has none or no such file.
function(brasken_top_heading out source commit)
  brasken_git(changes "${source}" show "${commit}:CHANGELOG.md")
  set(heading "")
  if(NOT changes_FAILED AND "\n${changes}" MATCHES "\n## ([^ \n]+)")
    set(heading "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${heading}" PARENT_SCOPE)
endfunction()

# brasken_describe(SOURCE COMMIT PROJECT_VERSION): sets, in the caller,
# BRASKEN_VERSION_TEXT, BRASKEN_SNAPSHOT (N; 0 at the release),
# BRASKEN_COMMIT_ID (the whole id), BRASKEN_COMMIT_DATE (the commit's time
# as a Debian changelog writes it) and BRASKEN_VERSION_ERROR.
function(brasken_describe source commit project_version)
  set(text "${project_version}")
  set(count 0)
  set(error "")
  brasken_git(id "${source}" rev-parse --verify "${commit}^{commit}")
  brasken_git(date "${source}" log -1 "--date=format-local:%a, %d %b %Y %H:%M:%S +0000" --format=%cd "${commit}")
  if(id_FAILED)
    set(error "no VERSION file and no git history at ${source}: the version of its packages cannot be told")
  else()
    brasken_top_heading(top "${source}" "${commit}")
    if(top MATCHES "^[0-9]" AND NOT top STREQUAL project_version)
      set(error "CHANGELOG.md's top heading names ${top}, project() names ${project_version}: "
                "a release's heading and project() name one version")
    else()
      # The commits that changed a "## " line of CHANGELOG.md, newest first:
      # only these can have changed its top heading. The release's commit
      # is the oldest of the newest run whose top heading is the version.
      brasken_git(changes "${source}" log --format=%H "-G^## " "${commit}" -- CHANGELOG.md)
      string(REPLACE "\n" ";" changes "${changes}")
      set(release "")
      set(ended FALSE)
      foreach(change IN LISTS changes)
        brasken_top_heading(heading "${source}" "${change}")
        if(heading STREQUAL project_version)
          if(ended)
            # One version, one content: a release is not made twice.
            set(error "release ${project_version} was made before, at ${change}: a new release takes a "
                      "new version")
            break()
          endif()
          set(release "${change}")
        elseif(release)
          set(ended TRUE)
        elseif(heading MATCHES "^[0-9]")
          set(error "the last release is ${heading}, project() names ${project_version}, which has no "
                    "heading of its own on top of CHANGELOG.md")
          break()
        endif()
      endforeach()
      brasken_git(shallow "${source}" rev-parse --is-shallow-repository)
      if(error)
      elseif(NOT ended AND shallow STREQUAL "true")
        set(error "this clone lacks the history back to release ${project_version}: "
                  "git fetch --unshallow, or clone it whole")
      elseif(NOT release)
        set(error "no commit brings the heading \"## ${project_version}\" to the top of CHANGELOG.md")
      else()
        brasken_git(count "${source}" rev-list --count "${release}..${commit}")
        if(count GREATER 0)
          string(SUBSTRING "${id}" 0 12 short)
          set(text "${project_version}+git${count}.${short}")
        endif()
      endif()
    endif()
  endif()
  string(JOIN "" error ${error})
  set(BRASKEN_VERSION_TEXT "${text}" PARENT_SCOPE)
  set(BRASKEN_SNAPSHOT "${count}" PARENT_SCOPE)
  set(BRASKEN_COMMIT_ID "${id}" PARENT_SCOPE)
  set(BRASKEN_COMMIT_DATE "${date}" PARENT_SCOPE)
  set(BRASKEN_VERSION_ERROR "${error}" PARENT_SCOPE)
endfunction()

# brasken_snapshot_entry(OUT CHANGELOG MAINTAINER): the Debian changelog
# CHANGELOG with the snapshot's entry on top where this is a snapshot,
# dated by its commit ("unstable": a distribution's tools refuse
# UNRELEASED).
function(brasken_snapshot_entry out changelog maintainer)
  if(BRASKEN_SNAPSHOT GREATER 0)
    string(REGEX REPLACE "\\+.*" "" release "${BRASKEN_VERSION_TEXT}")
    set(changelog "brasken (${BRASKEN_VERSION_TEXT}-${BRASKEN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Snapshot of commit ${BRASKEN_COMMIT_ID},
    ${BRASKEN_SNAPSHOT} commits after release ${release}.

 -- ${maintainer}  ${BRASKEN_COMMIT_DATE}

${changelog}")
  endif()
  set(${out} "${changelog}" PARENT_SCOPE)
endfunction()

# brasken_rpm_changelog(OUT CHANGELOG): the Debian changelog CHANGELOG in
# RPM's form, so that the release history is written once: each entry's
# upstream version with the RPM release, author and date, and its items.
function(brasken_rpm_changelog out changelog)
  string(ASCII 31 semicolon)
  string(REPLACE ";" "${semicolon}" changelog "${changelog}")
  string(REPLACE "\n" ";" lines "${changelog}")
  set(rpm "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
      # The Debian revision after the last "-" is Debian's; RPM's release
      # is its own.
      string(REGEX REPLACE "-[^-]*$" "" entry_version "${CMAKE_MATCH_1}")
      set(entry_items "")
    elseif(line MATCHES "^  \\* (.*)")
      string(APPEND entry_items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)")
      string(APPEND entry_items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      string(APPEND rpm "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5} "
             "${CMAKE_MATCH_1} - ${entry_version}-${BRASKEN_PACKAGE_RELEASE}\n${entry_items}\n")
    endif()
  endforeach()
  string(REPLACE "${semicolon}" ";" rpm "${rpm}")
  string(STRIP "${rpm}" rpm)
  set(${out} "${rpm}\n" PARENT_SCOPE)
endfunction()

# brasken_msi_version(OUT): the installer's numeric version, MAJOR.MINOR.N.
function(brasken_msi_version out)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" numeric "${BRASKEN_VERSION_TEXT}")
  set(${out} "${numeric}.${BRASKEN_SNAPSHOT}" PARENT_SCOPE)
endfunction()

# brasken_maintainer(OUT CONTROL): the Maintainer field of a Debian control
# file's text.
function(brasken_maintainer out control)
  string(REGEX MATCH "\nMaintainer: *([^\n]*)" found "\n${control}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # The source tarball's additions for COMMIT of SOURCE.
  foreach(variable SOURCE COMMIT)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "cmake/version.cmake needs -D${variable}=...")
    endif()
  endforeach()
  brasken_git(lists "${SOURCE}" show "${COMMIT}:CMakeLists.txt")
  if(NOT "\n${lists}" MATCHES "\nproject\\(brasken VERSION ([0-9][0-9.]*)[ )]")
    message(FATAL_ERROR "project() in ${COMMIT}'s CMakeLists.txt names no version")
  endif()
  brasken_describe("${SOURCE}" "${COMMIT}" "${CMAKE_MATCH_1}")
  if(BRASKEN_VERSION_ERROR)
    message(FATAL_ERROR "${BRASKEN_VERSION_ERROR}")
  endif()
  if(NOT DEFINED OUT)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${BRASKEN_VERSION_TEXT}")
    return()
  endif()
  brasken_git(control "${SOURCE}" show "${COMMIT}:packaging/debian/control")
  brasken_git(changelog "${SOURCE}" show "${COMMIT}:packaging/debian/changelog")
  brasken_git(recipe "${SOURCE}" show "${COMMIT}:packaging/rpm/brasken.spec")
  if(control_FAILED OR changelog_FAILED OR recipe_FAILED)
    message(FATAL_ERROR "${COMMIT} lacks packaging/debian/control, packaging/debian/changelog or "
                        "packaging/rpm/brasken.spec")
  endif()
  brasken_maintainer(maintainer "${control}")
  brasken_snapshot_entry(changelog "${changelog}\n" "${maintainer}")
  if(BRASKEN_SNAPSHOT GREATER 0)
    # The RPM build file: the snapshot's version and its change-log entry
    # on top, as the build's own RPM has them.
    brasken_snapshot_entry(entry "" "${maintainer}")
    brasken_rpm_changelog(entry "${entry}")
    string(REGEX REPLACE "\nVersion:( *)[^\n]*" "\nVersion:\\1${BRASKEN_VERSION_TEXT}" recipe "${recipe}")
    string(REPLACE "\n%changelog\n" "\n%changelog\n${entry}\n" recipe "${recipe}")
  endif()
  file(WRITE "${OUT}/VERSION" "${BRASKEN_VERSION_TEXT}\n")
  file(WRITE "${OUT}/changelog" "${changelog}")
  file(WRITE "${OUT}/brasken.spec" "${recipe}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${BRASKEN_VERSION_TEXT}")
  return()
endif()

# In the build. The Debian changelog is the tree's, or for a snapshot in a
# git checkout the one written below with the snapshot's entry on top.
set(BRASKEN_DEBIAN_CHANGELOG "${PROJECT_SOURCE_DIR}/packaging/debian/changelog")
if(EXISTS "${PROJECT_SOURCE_DIR}/VERSION")
  # A source tarball: its Debian changelog holds the snapshot's entry already.
  file(STRINGS "${PROJECT_SOURCE_DIR}/VERSION" BRASKEN_VERSION_TEXT LIMIT_COUNT 1)
  set(BRASKEN_VERSION_ERROR "")
  set(BRASKEN_SNAPSHOT 0)
  if(BRASKEN_VERSION_TEXT MATCHES "^([0-9.]+)(\\+git([0-9]+)\\.[0-9a-f]+)?$")
    if(CMAKE_MATCH_3)
      set(BRASKEN_SNAPSHOT "${CMAKE_MATCH_3}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
      set(BRASKEN_VERSION_ERROR "VERSION names ${BRASKEN_VERSION_TEXT}, project() names ${PROJECT_VERSION}")
    endif()
  else()
    set(BRASKEN_VERSION_ERROR "VERSION holds no version: ${BRASKEN_VERSION_TEXT}")
  endif()
else()
  brasken_describe("${PROJECT_SOURCE_DIR}" HEAD "${PROJECT_VERSION}")
  # Configured again when the commit changes.
  brasken_git(git_folder "${PROJECT_SOURCE_DIR}" rev-parse --absolute-git-dir)
  foreach(file HEAD logs/HEAD)
    if(NOT git_folder_FAILED AND EXISTS "${git_folder}/${file}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_folder}/${file}")
    endif()
  endforeach()
  if(EXISTS "${BRASKEN_DEBIAN_CHANGELOG}" AND EXISTS "${PROJECT_SOURCE_DIR}/packaging/debian/control"
     AND BRASKEN_SNAPSHOT GREATER 0)
    file(READ "${PROJECT_SOURCE_DIR}/packaging/debian/control" control)
    file(READ "${BRASKEN_DEBIAN_CHANGELOG}" changelog)
    brasken_maintainer(maintainer "${control}")
    brasken_snapshot_entry(changelog "${changelog}" "${maintainer}")
    # Written where it changed only, so that what is made from it is not
    # made again at every configuration.
    set(BRASKEN_DEBIAN_CHANGELOG "${CMAKE_BINARY_DIR}/debian-changelog")
    file(WRITE "${BRASKEN_DEBIAN_CHANGELOG}.new" "${changelog}")
    configure_file("${BRASKEN_DEBIAN_CHANGELOG}.new" "${BRASKEN_DEBIAN_CHANGELOG}" COPYONLY)
  endif()
endif()
brasken_msi_version(BRASKEN_MSI_VERSION)
if(BRASKEN_VERSION_ERROR)
  message(WARNING "No package can be made: ${BRASKEN_VERSION_ERROR}")
endif()
message(STATUS "Brasken ${BRASKEN_VERSION_TEXT}")
