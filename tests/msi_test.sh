#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own:
# the build's installer installs every file of the install into Program
# Files\Brasken, names the product once among the installed programs and
# appends its folder to the machine's PATH, where a command prompt started
# in another folder then finds the program and the examples beside it. A
# later build of the same version and then a newer version replace it (one
# product, one PATH entry), the older installer then refuses with its
# message, and removing the product leaves no file of it and the PATH as
# it was. Two runs on the same files give the same bytes.
# Usage: msi_test.sh BUILD NAMED NUMERIC (a Windows build tree, whose `msi`
# target is built; NAMED: the version its artifacts bear; NUMERIC: its
# installer's numeric version)
set -u
build=$(cd "$1" && pwd)
version=$3
msi=$build/brasken-$2-win64.msi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all

for tool in wine wineserver wixl msibuild msiinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool (Debian packages wine, wixl and msitools)"
    exit 77
  fi
done

# Both installers of the same files are made under one fixed clock.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
root=$(mktemp -d /tmp/brasken_msi_XXXXXX)
export WINEPREFIX=$root/prefix
trap 'wineserver -k 2>/dev/null; rm -rf "$root"' EXIT

passed=0
failed=0
expect() {
  if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

# The build's installer, then two of the test's own from the same install:
# a later build of this version (one file changed) and a newer version.
cmake --build "$build" --target msi >"$root/build.log" 2>&1 || { cat "$root/build.log"; exit 1; }
stage=$build/msi/stage
newer_version=${version%.*}.$((${version##*.} + 1))
make_msi() { # make_msi STAGE VERSION OUTPUT [SETTINGS]
  cmake -DSETTINGS="${4:-$build/msi/settings.cmake}" -DSTAGE="$1" -DVERSION="$2" -DOUTPUT="$3" \
    -P "$source_dir/cmake/msi.cmake" >>"$root/build.log" 2>&1 || { cat "$root/build.log"; exit 1; }
}
cp -r "$stage" "$root/later-stage"
printf 'A later build.\r\n' >>"$root/later-stage/README.txt"
make_msi "$root/later-stage" "$version" "$root/later.msi"
make_msi "$stage" "$newer_version" "$root/newer.msi"
make_msi "$stage" "$version" "$root/again.msi"
expect "the same files give the same installer" 'cmp -s "$msi" "$root/again.msi"'
# The same files with another summary: another database, so other codes.
sed 's/^set(MSI_SUMMARY .*/set(MSI_SUMMARY "another summary")/' "$build/msi/settings.cmake" >"$root/settings.cmake"
make_msi "$stage" "$version" "$root/other.msi" "$root/settings.cmake"
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
expect "another database, another package code" \
  '[ -n "$(package_code "$msi")" ] && [ "$(package_code "$root/other.msi")" != "$(package_code "$msi")" ]'
expect "another database, another product code" \
  '[ -n "$(product_code "$msi")" ] && [ "$(product_code "$root/other.msi")" != "$(product_code "$msi")" ]'
expect "the checksum beside the installer" '(cd "$build" && sha256sum --strict -c --quiet "$(basename "$msi").sha256")'

# Windows paths of the files the installer holds, as Wine's drive C shows them.
folder="$WINEPREFIX/drive_c/Program Files/Brasken"
ours='C:\Program Files\Brasken\'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
machine_path() { wineserver -w; wine reg query "$environment" /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p' | tr -d '\r'; }
products() { wineserver -w; wine uninstaller --list | tr -d '\r' | grep -F '|||Brasken' ; }
count_ours() { tr ';' '\n' <<<"$1" | grep -cxF "$ours"; }
display_version() {
  wine reg query "$uninstall\\$(products | cut -d '|' -f 1)" /v DisplayVersion | sed -n 's/^ *DisplayVersion *REG_SZ *//p' | tr -d '\r'
}
installed_files() { wineserver -w; (cd "$folder" 2>/dev/null && find . -type f | sed 's|^\./||' | sort); }
install() { wine msiexec /i "$(winepath -w "$1")" /qn; }

wineboot -i >/dev/null 2>&1
# A machine PATH with an entry of its own after the system's, to be kept in order.
wineserver -w
wine reg add "$environment" /v PATH /t REG_EXPAND_SZ /f \
  /d '%SystemRoot%\system32;%SystemRoot%;C:\Tools' >/dev/null
before=$(machine_path)

install "$msi"
expect "msiexec /i exits 0" '[ $? = 0 ]'
expect "every file where listed" '[ "$(installed_files)" = "$(cd "$stage" && find . -type f | sed "s|^\./||" | sort)" ]'
expect "brasken.exe as built" 'cmp -s "$folder/brasken.exe" "$stage/brasken.exe"'
expect "one product, named Brasken" '[ "$(products | wc -l)" = 1 ]'
expect "installed programs show version $version" '[ "$(display_version)" = "$version" ]'
after=$(machine_path)
expect "the folder appended to the machine PATH: $after" '[ "$after" = "$before;$ours" ]'
expect "the machine PATH keeps its type, REG_EXPAND_SZ" \
  'wine reg query "$environment" /v PATH | grep -q "^ *PATH *REG_EXPAND_SZ "'

# A new command prompt, in a folder without the program: found by PATH, the
# example beside it.
mkdir "$root/elsewhere"
entry=$(cd "$root/elsewhere" && TZ=UTC0 wine cmd /c "brasken examples\LOG Finished" 2>/dev/null)
expect "a new command prompt elsewhere runs the road template: $entry" \
  '[[ "$entry" =~ ^[A-Z][a-z]{2}\ [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4}\ [0-9]{2}:[0-9]{2}\ Finished\ .*cmd\.exe$'"'\r'"' ]]'

install "$root/later.msi"
expect "a later build of $version installs over it" '[ $? = 0 ]'
expect "a later build: still one product" '[ "$(products | wc -l)" = 1 ]'
expect "a later build: its files" 'cmp -s "$folder/README.txt" "$root/later-stage/README.txt"'
expect "a later build: one PATH entry" '[ "$(count_ours "$(machine_path)")" = 1 ]'

install "$root/newer.msi"
expect "version $newer_version installs over it" '[ $? = 0 ]'
expect "version $newer_version: one product" '[ "$(products | wc -l)" = 1 ]'
expect "version $newer_version: installed programs show it" '[ "$(display_version)" = "$newer_version" ]'
expect "version $newer_version: one PATH entry" '[ "$(count_ours "$(machine_path)")" = 1 ]'
expect "version $newer_version: the files of the build" 'cmp -s "$folder/README.txt" "$stage/README.txt"'

install "$msi"
status=$?
# 1603, the installation failed, of which the exit status keeps the low byte.
expect "version $version over $newer_version refused (status $status)" '[ "$status" = $((1603 % 256)) ]'
tab=$'\t'
refusal="A newer version of Brasken is already installed."
# Wine's msiexec shows a launch condition's message only with a window:
# the message is checked in the installer's own table.
expect "the refusal says why" \
  'msiinfo export "$msi" LaunchCondition | tr -d "\r" | grep -qxF "NOT WIX_DOWNGRADE_DETECTED$tab$refusal"'
expect "refused: version $newer_version stays" '[ "$(display_version)" = "$newer_version" ]'

# Another build's file cannot remove the product (Windows says 1605, not
# installed; Wine's msiexec 1603).
wine msiexec /x "$(winepath -w "$msi")" /qn
status=$?
expect "msiexec /x of another build refused (status $status)" '[ "$status" != 0 ]'
expect "msiexec /x of another build: version $newer_version stays" '[ "$(display_version)" = "$newer_version" ]'

wine msiexec /x "$(winepath -w "$root/newer.msi")" /qn
expect "msiexec /x exits 0" '[ $? = 0 ]'
expect "removed: no product" '[ -z "$(products)" ]'
expect "removed: no file or folder" 'wineserver -w; [ ! -e "$folder" ]'
# Windows takes the separator out with the entry; Wine leaves the one
# before it, at the end of the value, at each removal.
after=$(machine_path)
expect "removed: the PATH as it was (Wine leaves separators): $after" \
  '[ "$(count_ours "$after")" = 0 ] && [ "${after%"${after##*[!;]}"}" = "$before" ]'

echo "msi: $passed passed, $failed failed"
[ "$failed" = 0 ]
