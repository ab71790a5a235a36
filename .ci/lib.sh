# shellcheck shell=bash
# The helpers every check shares, sourced by each file in .ci/checks: it
# makes the check stop at its first failure, work from the source tree's
# root and date every artifact by the last commit, as a release build would.
# A helper reads nothing but its arguments; the constants below are for the
# checks to pass.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export WINEDEBUG=-all

# The cross builds' toolchains, and the emulator that runs the ARM programs.
readonly mingw=-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
readonly arm=-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
readonly -a arm_emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
# The trees more than one check uses, each with the options it is made with:
# the README's test build, and the 64-bit ARM build with its tests.
readonly -a main_tree=(build -DBUILD_TESTING=ON)
readonly -a arm64_tree=(build-arm64 "$arm" -DBUILD_TESTING=ON)
# The completion's files under a prefix: each shell's and the helper they share.
readonly -a completion_files=(share/bash-completion/completions/brasken share/fish/vendor_completions.d/brasken.fish
  share/brasken/templates.sh)
# What a plain install and every static tarball hold under their prefix,
# the program among it.
readonly -a installed_files=(bin/brasken share/man/man1/brasken.1.gz share/doc/brasken/README.md
  share/doc/brasken/LICENSE share/doc/brasken/changelog.gz share/doc/brasken/examples/LOG.TPL
  share/zsh/site-functions/_brasken "${completion_files[@]}")

# project_version: prints the release that project() in CMakeLists.txt names.
project_version() {
  local version
  version=$(sed -n 's/^project(brasken VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
  [ -n "$version" ] || { echo "project() in CMakeLists.txt names no version" >&2; exit 1; }
  echo "$version"
}

# artifact_version: prints the version this commit's artifacts bear: its
# release, or a snapshot of it (cmake/version.cmake).
artifact_version() {
  cmake -DSOURCE=. -DCOMMIT=HEAD -P cmake/version.cmake
}

# artifact KIND VERSION: prints where VERSION's artifact KIND is made.
artifact() {
  case $1 in
  deb) echo "build/brasken_$2_amd64.deb" ;;
  rpm) echo "build/brasken-$2-1.x86_64.rpm" ;;
  tarball) echo "build-static/brasken-$2-Linux-x86_64.tar.gz" ;;
  source) echo "build-source/brasken-$2.tar.gz" ;;
  zip) echo "build-windows/brasken-$2-win64.zip" ;;
  msi) echo "build-windows/brasken-$2-win64.msi" ;;
  msi-user) echo "build-windows/brasken-$2-win64-user.msi" ;;
  arm-deb) echo "build-arm64/brasken_$2_arm64.deb" ;;
  arm-rpm) echo "build-arm64/brasken-$2-1.aarch64.rpm" ;;
  arm-tarball) echo "build-arm64-static/brasken-$2-Linux-aarch64.tar.gz" ;;
  *) echo "no artifact of the kind $1" >&2; exit 1 ;;
  esac
}

# ensure_build DIRECTORY OPTIONS...: configures DIRECTORY where it has no cache, refuses other options, builds.
ensure_build() {
  local directory=$1 option name value cached
  shift
  if [ -f "$directory/CMakeCache.txt" ]; then
    for option in "$@"; do
      [[ "$option" =~ ^-D([A-Za-z0-9_]+)(:[A-Z]+)?=(.*)$ ]] ||
        { echo "ensure_build: not -DNAME=VALUE: $option"; exit 1; }
      name=${BASH_REMATCH[1]} value=${BASH_REMATCH[3]}
      cached=$(sed -n "s/^$name:[A-Z]*=//p" "$directory/CMakeCache.txt")
      # CMake keeps a path it was given as the absolute path it names.
      [ "$cached" = "$value" ] || { [ -e "$value" ] && [ "$cached" = "$(realpath "$value")" ]; } || {
        echo "$directory is configured with $name=${cached:-(not set)}, this check needs $value:" \
          "remove $directory to have it made afresh"
        exit 1
      }
    done
  else
    cmake -S . -B "$directory" "$@"
  fi
  cmake --build "$directory" -j "$(nproc)"
}

# check_road WHAT TEXT TAIL: TEXT is a road entry: a date and time, "Finished", TAIL (a regular expression).
check_road() {
  local date_time='[A-Z][a-z]{2} [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}'
  [[ "$2" =~ ^$date_time\ Finished\ $3$ ]] || { echo "$1 on the road template: '$2'"; exit 1; }
  echo "$1: ${2%$'\r'}"
}

# package BUILD GENERATORS: makes afresh the packages of the built BUILD with the CPack GENERATORS (a;b).
package() {
  local build=$1 generators=$2 generator
  local -A made=([DEB]='brasken_*.deb' [RPM]='brasken-*.rpm' [TGZ]='brasken-*.tar.gz' [ZIP]='brasken-*.zip')
  (
    cd "$build"
    for generator in ${generators//;/ }; do
      # shellcheck disable=SC2086 # the patterns are to be expanded
      rm -f ${made[$generator]} ${made[$generator]}.sha256
    done
    # Under the caller's umask: the packaging step gives every package the
    # modes umask 022 would leave by itself.
    cpack -G "$generators" >/dev/null
  )
}

# pack JOBS BUILD GENERATORS CMAKE-ARGUMENTS...: configures BUILD, builds it with JOBS jobs, packages it.
pack() {
  local jobs=$1 build=$2 generators=$3
  shift 3
  cmake -S . -B "$build" "$@"
  cmake --build "$build" -j "$jobs"
  package "$build" "$generators"
}

# check_checksum ARTIFACT: ARTIFACT.sha256 beside it names it and holds its right sum.
check_checksum() {
  local name
  name=$(basename "$1")
  [ "$(cut -d ' ' -f 3- "$1.sha256")" = "$name" ] || { echo "$name.sha256 names another file"; exit 1; }
  (cd "$(dirname "$1")" && sha256sum --strict -c "$name.sha256")
}

# check_license LISTING WHAT PATH: the file list LISTING of WHAT holds one license text, at PATH.
check_license() {
  local found
  found=$(grep -E '(^|/)(LICENSE|copyright)$' <<<"$1" || true)
  [ "$found" = "$3" ] || { echo "$2 holds the license as '${found//$'\n'/ }', not $3 alone"; exit 1; }
}

# check_files DIRECTORY WHAT FILES...: every FILE is in DIRECTORY (which holds WHAT).
check_files() {
  local directory=$1 what=$2 file
  shift 2
  for file in "$@"; do
    [ -f "$directory/$file" ] || { echo "not in $what: $file"; exit 1; }
  done
}

# check_unpacked ARCHIVE DIRECTORY FILES...: ARCHIVE unpacks into DIRECTORY, made afresh, and holds every FILE.
check_unpacked() {
  local archive directory=$2
  archive=$(realpath "$1")
  shift 2
  rm -rf "$directory" && mkdir "$directory"
  (cd "$directory" && cmake -E tar xf "$archive")
  check_files "$directory" "$(basename "$archive")" "$@"
}

# check_static WHAT UNPACKED DYNAMIC [EMULATOR WORDS...]: UNPACKED's program is static and runs as DYNAMIC's.
check_static() {
  local what=$1 unpacked=$2 dynamic=$3 headers road
  shift 3
  # A static program names no program interpreter.
  headers=$(readelf -l "$unpacked/bin/brasken")
  [[ "$headers" != *'program interpreter'* ]] || { echo "$what is not static"; exit 1; }
  # The road template from the examples unpacked beside it, then the local
  # time against DYNAMIC's, under the emulator when one is named.
  road=$(cd "$unpacked/share/doc/brasken/examples" &&
    env -i TZ=UTC0 COMSPEC='C:\COMMAND.COM' "$@" ../../../../bin/brasken LOG Finished 2>/dev/null)
  check_road "$what" "$road" 'C:\\COMMAND\.COM'
  tests/static_local_time.sh "$unpacked/bin/brasken" "$dynamic" "$@"
}

# check_needed PROGRAM: the shared libraries PROGRAM needs are the C library alone.
check_needed() {
  local needed
  needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  [ "$needed" = "libc.so.6 " ] || { echo "$1 needs $needed, not the C library alone"; exit 1; }
  echo "$1 needs the C library alone"
}

# check_readme_pointer ROOT WHAT: the manual page installed under ROOT (for WHAT) names the README that is there.
check_readme_pointer() {
  local readme
  readme=$(zcat "$1/usr/share/man/man1/brasken.1.gz" | sed -n '/^The README,$/{ n; s/^\.I //p; }')
  [ -n "$readme" ] && [ -f "$1$readme" ] || { echo "$2: the manual names the README '$readme', which is not there"; exit 1; }
  echo "$2: the manual names the README as installed, $readme"
}

# check_manual PAGE INSTALLED: groff and mandoc find PAGE clean, and man opens the INSTALLED page.
check_manual() {
  local warnings
  warnings=$(groff -ww -z -man "$1" 2>&1)
  [ -z "$warnings" ] || { echo "manual page warnings: $warnings"; exit 1; }
  mandoc -T lint "$1" || { echo "mandoc finds the manual page wanting"; exit 1; }
  MANWIDTH=80 man -l "$2" >/dev/null
}

# check_package DEB: lintian, pedantic, finds no error and no warning in DEB.
check_package() {
  lintian --info --pedantic --fail-on error,warning "$1"
  echo "lintian: $(basename "$1"): no error and no warning"
}

# hardened_build JOBS DIRECTORY CHECK-OPTION CMAKE-ARGUMENTS...: the program built afresh passes hardening-check.
hardened_build() {
  local jobs=$1 directory=$2 check_option=$3
  shift 3
  # Afresh, so that the environment's CXXFLAGS and LDFLAGS are read.
  rm -rf "$directory"
  cmake -S . -B "$directory" -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$directory" -j "$jobs" >/dev/null
  # shellcheck disable=SC2086 # no option at all where CHECK-OPTION is empty
  hardening-check --nocfprotection $check_option "$directory/brasken"
}

# check_without_tests JOBS: the build without its tests looks for no test tool and still builds the program.
check_without_tests() {
  local jobs=$1 searched output
  rm -rf build-no-tests build-no-gtest
  cmake -S . -B build-no-tests -DBUILD_TESTING=OFF >/dev/null
  # The tests' tools: GoogleTest, libfaketime, valgrind.
  searched=$(grep -E '^(GTest_DIR|BRASKEN_FAKETIME|VALGRIND|MEMORYCHECK_COMMAND)[:=]' build-no-tests/CMakeCache.txt ||
    true)
  [ -z "$searched" ] || { echo "BUILD_TESTING=OFF, and still looked for: $searched"; exit 1; }
  # With GoogleTest hidden, configuring says in one line that the tests are
  # not built, and ctest finds none.
  output=$(cmake -S . -B build-no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
  grep -Fxq -- '-- GoogleTest not found (Debian package libgtest-dev): the tests are not built' <<<"$output" ||
    { echo "configured without GoogleTest, and not a word of it"; exit 1; }
  # The allocation preload is built without the tests too: bench/compare uses it.
  cmake --build build-no-gtest -j "$jobs" --target brasken failalloc >/dev/null
  if ctest --test-dir build-no-gtest --no-tests=error >/dev/null 2>&1; then
    echo "tests configured without GoogleTest"; exit 1
  fi
  echo "without the tests' tools: configured and built, the tests left out, in one line"
}

# readme_block README TEXT: the indented block after README's paragraph line
# that begins with TEXT, unindented.
readme_block() {
  awk -v start="$2" 'found && /^    / { print substr($0, 5); shown = 1; next } shown { exit }
    index($0, start) == 1 { found = 1 }' "$1"
}

# check_prefix_unpack TARBALL PREFIX FILES...: TARBALL's files unpack into PREFIX, leaving its folders as they were.
check_prefix_unpack() {
  local tarball=$1 prefix=$2 name entries folder folders=(. bin share share/man share/man/man1 share/doc share/bash-completion) old
  shift 2
  name=$(basename "$tarball")
  entries=$(tar -tzf "$tarball" | grep '/$' || true)
  [ -z "$entries" ] || { echo "$name holds folder entries: ${entries//$'\n'/ }"; exit 1; }
  # PREFIX made afresh with its folders there already (mode 2775, group
  # staff, dated 2001) but those it lacks, share/doc/brasken and
  # share/bash-completion/completions.
  rm -rf "$prefix"
  for folder in "${folders[@]}"; do mkdir -p "$prefix/$folder"; done
  for folder in "${folders[@]}"; do
    chgrp staff "$prefix/$folder" && chmod 2775 "$prefix/$folder" && touch -d '2001-02-03 04:05:06' "$prefix/$folder"
  done
  old=$(stat -c %Y "$prefix/share/man")
  tar -xzf "$tarball" -C "$prefix"
  check_files "$prefix" "the prefix $name unpacked into" "$@"
  for folder in "${folders[@]}"; do
    [ "$(stat -c '%a %G' "$prefix/$folder")" = "2775 staff" ] ||
      { echo "$name changed the existing folder $folder: $(stat -c '%a %G' "$prefix/$folder")"; exit 1; }
  done
  # share/man receives no file or folder of its own (share does: the
  # folders of the completion's helper and of two shells).
  [ "$(stat -c %Y "$prefix/share/man")" = "$old" ] || { echo "$name changed the date of share/man"; exit 1; }
  echo "$name: file entries alone, unpacked into existing folders and leaving them as they were"
}

# check_crlf FILES...: every line of every text FILE ends in CR LF.
check_crlf() {
  local file
  for file in "$@"; do
    if [ ! -s "$file" ] || [ "$(tail -c 1 "$file" | od -An -tx1)" != " 0a" ] || grep -qv $'\r$' "$file"; then
      echo "not every line of $file ends in CR LF"; exit 1
    fi
  done
}

# check_zip_without_groff JOBS VERSION TOOLCHAIN-OPTION: without groff the Windows zip is refused unless asked.
check_zip_without_groff() {
  local jobs=$1 version=$2 toolchain=$3 build=build-windows-no-groff output
  rm -rf "$build"
  # BRASKEN_GROFF naming none: brasken.exe builds, and cpack refuses the zip
  # naming the Debian package groff.
  cmake -S . -B "$build" "$toolchain" -DBUILD_TESTING=OFF -DBRASKEN_GROFF=/nonexistent >/dev/null 2>&1
  cmake --build "$build" -j "$jobs" >/dev/null
  [ -f "$build/brasken.exe" ] || { echo "no brasken.exe without groff"; exit 1; }
  if output=$(cd "$build" && cpack -G ZIP 2>&1); then echo "a zip was made without its manual"; exit 1; fi
  output=$(tr -s '[:space:]' ' ' <<<"$output")
  [[ "$output" == *"(Debian package groff)"* ]] || { echo "the refused zip names no groff package: $output"; exit 1; }
  ! ls "$build"/brasken-*.zip >/dev/null 2>&1 || { echo "a zip was left without its manual"; exit 1; }
  # Asked for, the zip is made without brasken.html.
  cmake -S . -B "$build" -DBRASKEN_ZIP_WITHOUT_MANUAL=ON >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  (cd "$build" && cpack -G ZIP >/dev/null)
  output=$(cmake -E tar tf "$build/brasken-$version-win64.zip")
  if ! grep -qx brasken.exe <<<"$output" || grep -q brasken.html <<<"$output"; then
    echo "BRASKEN_ZIP_WITHOUT_MANUAL: not the zip without its manual"; exit 1
  fi
  echo "without groff: brasken.exe built, the zip refused naming groff, made without manual when asked"
}

# check_rpmlint FILE: FILE (an RPM, a source RPM or a build file) has no
# error and no warning under rpmlint with the project's filters.
check_rpmlint() {
  local lint
  lint=$(rpmlint -c packaging/rpm/rpmlint.toml "$1" 2>&1) || true
  grep -q ' 0 errors, 0 warnings, ' <<<"$lint" || { echo "rpmlint: $lint"; exit 1; }
}

# check_rpm RPM ARCH: RPM, for ARCH, is clean under rpmlint, needs the C library and owns only its own.
check_rpm() {
  local rpm=$1 name folders requires
  name=$(basename "$rpm")
  # Debian's rpm writes a note on alien to standard error at every call:
  # its status is what counts.
  check_rpmlint "$rpm"
  [ "$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)" = "$2" ] || { echo "$name is not for $2"; exit 1; }
  requires=$(rpm -qp --requires "$rpm" 2>/dev/null | grep -v '^rpmlib(')
  grep -q '^libc\.so\.6' <<<"$requires" || { echo "$name depends on no C library: $requires"; exit 1; }
  echo "$name requires: ${requires//$'\n'/ }"
  folders=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null | sed -n 's/^d[^ ]* //p')
  [ "$folders" = $'/usr/share/brasken\n/usr/share/doc/brasken\n/usr/share/doc/brasken/examples\n/usr/share/licenses/brasken' ] ||
    { echo "$name owns the folders ${folders//$'\n'/ }"; exit 1; }
  check_license "$(rpm -qpl "$rpm" 2>/dev/null)" "$name" /usr/share/licenses/brasken/LICENSE
  echo "rpmlint: $name: no error and no warning; for $2, its own folders alone, the license once"
}

# repro_artifacts JOBS WINDOWS-TOOLCHAIN ARM-TOOLCHAIN: every artifact made in this tree without the tests.
repro_artifacts() {
  local jobs=$1 windows_toolchain=$2 arm_toolchain=$3
  pack "$jobs" build "DEB;RPM" -DBUILD_TESTING=OFF
  pack "$jobs" build-static TGZ -DBUILD_TESTING=OFF -DBRASKEN_STATIC=ON
  pack "$jobs" build-windows ZIP -DBUILD_TESTING=OFF "$windows_toolchain"
  cmake --build build-windows --target msi
  pack "$jobs" build-arm64 "DEB;RPM" -DBUILD_TESTING=OFF "$arm_toolchain"
  pack "$jobs" build-arm64-static TGZ -DBUILD_TESTING=OFF -DBRASKEN_STATIC=ON "$arm_toolchain"
}

# repro_packages: every artifact made again from the trees repro_artifacts built.
repro_packages() {
  package build "DEB;RPM"
  package build-static TGZ
  package build-windows ZIP
  cmake --build build-windows --target msi
  package build-arm64 "DEB;RPM"
  package build-arm64-static TGZ
}

# check_identical ONE ANOTHER WHAT ARTIFACTS...: each ARTIFACT and its checksum are the same in ONE and ANOTHER.
check_identical() {
  local one=$1 another=$2 what=$3 artifact file
  shift 3
  for artifact in "$@"; do
    for file in "$artifact" "$artifact.sha256"; do
      cmp "$one/$file" "$another/$file" || { echo "$what: $(basename "$file") differs"; exit 1; }
    done
    echo "identical ($what): $(basename "$artifact") and its checksum, $(cut -c1-16 "$one/$artifact.sha256")"
  done
}
