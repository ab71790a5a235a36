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
# The per-user installer, made beside it from the same files, is checked
# in its tables (no elevation, no ALLUSERS, the user's PATH, the user's
# %LOCALAPPDATA%\Programs\Brasken, each component keyed under HKCU and
# each folder removed again) and then, in a Wine prefix of its own, goes
# through the same steps with the user's PATH in HKCU\Environment.
# Usage: msi_test.sh BUILD NAMED NUMERIC (a Windows build tree, whose `msi`
# target is built; NAMED: the version its artifacts bear; NUMERIC: its
# installer's numeric version)
set -u
build=$(cd "$1" && pwd)
version=$3
msi=$build/brasken-$2-win64.msi
user_msi=$build/brasken-$2-win64-user.msi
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

# shellcheck source=tests/support/tally.sh
source "$(dirname "$0")/support/tally.sh"

# The build's installer, then two of the test's own from the same install:
# a later build of this version (one file changed) and a newer version.
cmake --build "$build" --target msi >"$root/build.log" 2>&1 || { cat "$root/build.log"; exit 1; }
stage=$build/msi/stage
newer_version=${version%.*}.$((${version##*.} + 1))
make_scoped() { # make_scoped SCOPE STAGE VERSION OUTPUT [SETTINGS]
  cmake -DSETTINGS="${5:-$build/msi/settings.cmake}" -DSTAGE="$2" -DVERSION="$3" -DSCOPE="$1" -DOUTPUT="$4" \
    -P "$source_dir/cmake/msi.cmake" >>"$root/build.log" 2>&1 || { cat "$root/build.log"; exit 1; }
}
make_msi() { make_scoped machine "$@"; }      # make_msi STAGE VERSION OUTPUT [SETTINGS]
make_user_msi() { make_scoped user "$@"; } # make_user_msi STAGE VERSION OUTPUT [SETTINGS]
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

# The per-user installer: the same steps, made from the same files.
make_user_msi "$root/later-stage" "$version" "$root/later-user.msi"
make_user_msi "$stage" "$newer_version" "$root/newer-user.msi"
make_user_msi "$stage" "$version" "$root/again-user.msi"
make_user_msi "$stage" "$version" "$root/other-user.msi" "$root/settings.cmake"
expect "user: the same files give the same installer" 'cmp -s "$user_msi" "$root/again-user.msi"'
expect "user: the checksum beside the installer" \
  '(cd "$build" && sha256sum --strict -c --quiet "$(basename "$user_msi").sha256")'
expect "user: another database, other codes" \
  '[ "$(package_code "$root/other-user.msi")" != "$(package_code "$user_msi")" ] &&
   [ "$(product_code "$root/other-user.msi")" != "$(product_code "$user_msi")" ]'
upgrade_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p'; }
codes() { package_code "$1"; product_code "$1"; upgrade_code "$1"; }
# The two scopes' installers of the same files share no package, product or upgrade code.
shared=$(sort <(codes "$msi") <(codes "$user_msi") | uniq -d)
expect "the two scopes share no code${shared:+: $shared}" \
  '[ "$(codes "$msi" | grep -c .)" = 3 ] && [ "$(codes "$user_msi" | grep -c .)" = 3 ] && [ -z "$shared" ]'
# So do no two components of theirs: a code is a component's, with its key, in every product.
component_codes() { msiinfo export "$1" Component | tr -d '\r' | tail -n +4 | cut -f 2; }
expect "the two scopes share no component code" \
  '[ -z "$(sort <(component_codes "$msi") <(component_codes "$user_msi") | uniq -d)" ]'

# Its tables.
table() { msiinfo export "$user_msi" "$1" | tr -d '\r' | tail -n +4; } # table NAME: its rows
# Word Count, which msiinfo calls Source: 2 compressed, + 8 no elevation.
word_count=$(msiinfo suminfo "$user_msi" | sed -n 's/^Source: \([0-9]*\) .*/\1/p')
echo "user: the summary's Word Count: $word_count"
expect "user: Word Count 10, compressed and installed without elevation ($word_count)" '[ "$word_count" = 10 ]'
expect "user: no ALLUSERS, nor MSIINSTALLPERUSER, in the Property table" \
  '[ -n "$(table Property)" ] && ! table Property | grep -qE "^(ALLUSERS|MSIINSTALLPERUSER)$tab"'
echo "user: the Environment table: $(table Environment)"
expect "user: one Environment row, the user's PATH (=-PATH) appended with [~];[INSTALLDIR]" \
  '[ "$(table Environment | cut -f 2-)" = "=-PATH$tab[~];[INSTALLDIR]$tab$(table File | grep "${tab}brasken.exe$tab" | cut -f 2)" ]'
directory() { table Directory | awk -F '\t' -v id="$1" '$1 == id { print $2 "\t" $3 }'; } # its parent and name
programs=$(directory INSTALLDIR | cut -f 1)
echo "user: INSTALLDIR: $(directory INSTALLDIR | tr '\t' ' '), $programs: $(directory "$programs" | tr '\t' ' ')"
expect "user: INSTALLDIR is Brasken under Programs under LocalAppDataFolder" \
  '[ "$(directory INSTALLDIR | cut -f 2)" = Brasken ] && [ "$(directory "$programs")" = "LocalAppDataFolder${tab}Programs" ] &&
   [ "$(directory LocalAppDataFolder)" = "TARGETDIR$tab." ]'
# ICE38: every component in the profile keyed by a value under HKCU (attribute 4, Root 1).
expect "user: every component keyed by a registry value under HKCU" \
  '[ -n "$(table Component)" ] && [ -z "$(table Component | awk -F "\t" "int(\$4 / 4) % 2 == 0")" ] &&
   [ -z "$(table Component | cut -f 6 | sort | comm -23 - <(table Registry | awk -F "\t" "\$2 == 1" | cut -f 1 | sort))" ]'
# ICE64: every folder it makes under the profile removed again at removal.
expect "user: every folder of its own removed at removal" \
  '[ -n "$(table RemoveFile)" ] && [ "$(table Directory | cut -f 1 | grep -vxE "TARGETDIR|LocalAppDataFolder" | sort)" = \
     "$(table RemoveFile | awk -F "\t" "\$3 == \"\" && \$5 == 2" | cut -f 4 | sort)" ]'
expect "user: the refusal says why, as the machine's does" \
  '[ "$(table LaunchCondition)" = "NOT WIX_DOWNGRADE_DETECTED$tab$refusal" ]'

# Under Wine, in a prefix of its own. Wine runs every program with an
# administrator's rights: that no elevation is asked for is the summary's
# bit above, not tried here.
echo "skipped under Wine: an install without an administrator's rights (Wine has no UAC); the Word Count above says it"
wineserver -k 2>/dev/null
export WINEPREFIX=$root/user-prefix
wineboot -i >/dev/null 2>&1
wineserver -w
local_app_data=$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
folder="$(winepath -u "$local_app_data" | sed 's|/$||')/Programs/Brasken"
ours="$local_app_data\\Programs\\Brasken\\"
user_environment='HKCU\Environment'
user_path() { wineserver -w; wine reg query "$user_environment" /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p' | tr -d '\r'; }
# The product's uninstall entry: Wine's msi writes it under HKLM for a
# per-user product too; it is read wherever it is.
user_display_version() {
  local code key
  code=$(products | cut -d '|' -f 1)
  for key in "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" "$uninstall\\$code"; do
    wine reg query "$key" /v DisplayVersion 2>/dev/null | sed -n 's/^ *DisplayVersion *REG_SZ *//p' | tr -d '\r' | grep . && return
  done
}
# A product registered for this user: under HKCU, by its code packed as Windows Installer packs it.
packed() { local g=${1//[\{\}-]/}; echo "$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")$(sed 's/\(.\)\(.\)/\2\1/g' <<<"${g:16}")"; }
registered_for_user() {
  local code
  code=$(packed "$(products | cut -d '|' -f 1)")
  [ -n "$code" ] && wine reg query "HKCU\\Software\\Microsoft\\Installer\\Products\\$code" >/dev/null 2>&1 &&
    ! wine reg query "HKLM\\Software\\Classes\\Installer\\Products\\$code" >/dev/null 2>&1
}
# A user PATH with an entry of its own, to be kept; the machine's left as it is.
wine reg add "$user_environment" /v PATH /t REG_EXPAND_SZ /f /d '%USERPROFILE%\bin' >/dev/null
before=$(user_path)
machine_before=$(machine_path)

install "$user_msi"
expect "user: msiexec /i exits 0" '[ $? = 0 ]'
expect "user: every file in $local_app_data\\Programs\\Brasken" \
  '[ "$(installed_files)" = "$(cd "$stage" && find . -type f | sed "s|^\./||" | sort)" ]'
expect "user: brasken.exe as built" 'cmp -s "$folder/brasken.exe" "$stage/brasken.exe"'
expect "user: one product, named Brasken" '[ "$(products | wc -l)" = 1 ]'
expect "user: installed for this user (HKCU), not the machine" registered_for_user
expect "user: installed programs show version $version" '[ "$(user_display_version)" = "$version" ]'
after=$(user_path)
expect "user: the folder appended to the user's PATH: $after" '[ "$after" = "$before;$ours" ]'
expect "user: the user's PATH keeps its type, REG_EXPAND_SZ" \
  'wine reg query "$user_environment" /v PATH | grep -q "^ *PATH *REG_EXPAND_SZ "'
expect "user: the machine's PATH as it was" '[ "$(machine_path)" = "$machine_before" ]'
entry=$(cd "$root/elsewhere" && TZ=UTC0 wine cmd /c "brasken examples\LOG Finished" 2>/dev/null)
expect "user: a new command prompt elsewhere finds it by the user's PATH: $entry" \
  '[[ "$entry" =~ ^[A-Z][a-z]{2}\ [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4}\ [0-9]{2}:[0-9]{2}\ Finished\ .*cmd\.exe$'"'\r'"' ]]'

install "$root/later-user.msi"
expect "user: a later build of $version installs over it" '[ $? = 0 ]'
expect "user: a later build: still one product" '[ "$(products | wc -l)" = 1 ]'
expect "user: a later build: its files" 'cmp -s "$folder/README.txt" "$root/later-stage/README.txt"'
expect "user: a later build: one PATH entry" '[ "$(count_ours "$(user_path)")" = 1 ]'

install "$root/newer-user.msi"
expect "user: version $newer_version installs over it" '[ $? = 0 ]'
expect "user: version $newer_version: one product" '[ "$(products | wc -l)" = 1 ]'
expect "user: version $newer_version: installed programs show it" '[ "$(user_display_version)" = "$newer_version" ]'
expect "user: version $newer_version: one PATH entry" '[ "$(count_ours "$(user_path)")" = 1 ]'
expect "user: version $newer_version: the files of the build" 'cmp -s "$folder/README.txt" "$stage/README.txt"'

install "$user_msi"
status=$?
expect "user: version $version over $newer_version refused (status $status)" '[ "$status" = $((1603 % 256)) ]'
expect "user: refused: version $newer_version stays" '[ "$(user_display_version)" = "$newer_version" ]'

wine msiexec /x "$(winepath -w "$root/newer-user.msi")" /qn
expect "user: msiexec /x exits 0" '[ $? = 0 ]'
expect "user: removed: no product" '[ -z "$(products)" ]'
expect "user: removed: no file or folder, Programs with it" 'wineserver -w; [ ! -e "$folder" ] && [ ! -e "${folder%/*}" ]'
expect "user: removed: no key of its own under HKCU" '! wine reg query "HKCU\\Software\\Brasken" >/dev/null 2>&1'
after=$(user_path)
expect "user: removed: the user's PATH as it was (Wine leaves separators): $after" \
  '[ "$(count_ours "$after")" = 0 ] && [ "${after%"${after##*[!;]}"}" = "$before" ]'

tally msi
