#!/usr/bin/env bash
# End-to-end tests of the Windows build: runs brasken.exe under the emulator
# and compares standard output, standard error and status byte for byte
# where they differ from the POSIX build: CR LF on both streams, long texts
# included, backslash paths, the program's own directory (with a dot in it
# too), the extension added despite a dotted directory, a byte-order mark,
# templates saved as UTF-16, names of the environment without regard to
# case, the command line's quotes and no wildcard expansion, a template that
# cannot be read, letters outside the ANSI code page in parameters,
# variables and names, redirected and in a console, a reader that has gone,
# the zone name from TZ, a clock past the C runtime's years, runs appending
# to one log at once, and the user's settings folder. (The README's recipes
# are run by windows_readme.sh.)
# Usage: windows_e2e.sh PATH/TO/brasken.exe VERSION [EMULATOR]
# (VERSION: the version the banner names, the one the build's artifacts bear)
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
emulator=${3:-wine}
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
# shellcheck source=tests/support/tally.sh
source "$(dirname "$0")/support/tally.sh"

# No dot in these directories' paths but where the test puts one.
root=$(mktemp -d /tmp/brasken_win_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,work,tools.v2,work/sub}
cp "$exe" "$root/bin/brasken.exe"
cp "$exe" "$root/tools.v2/brasken.exe"
cd "$root/work"

banner=$'\r\nThe Brasken Generator '"$version"$', log lines from templates, by the Brasken developers\r\n'

# check NAME EXPECTED_STATUS EXPECTED_OUT EXPECTED_ERR -- PROGRAM ARGS...
check() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  "$emulator" "$@" >"$root/out" 2>"$root/err" </dev/null
  local got=$?
  printf '%s' "$out" >"$root/want_out"
  printf '%s' "$err" >"$root/want_err"
  if [ "$got" = "$status" ] && cmp -s "$root/out" "$root/want_out" && cmp -s "$root/err" "$root/want_err"; then
    pass
  else
    fail "$name (status $got, expected $status)"
    echo "  out:  $(od -c "$root/out" | head -n 4)"
    echo "  want: $(od -c "$root/want_out" | head -n 4)"
    echo "  err:  $(od -c "$root/err" | tail -n +2 | head -n 4)"
  fi
}

bin=$root/bin/brasken.exe
dotted=$root/tools.v2/brasken.exe

# The usage text: CR LF for every line end on standard error.
"$emulator" "$bin" >"$root/out" 2>"$root/err" </dev/null
usage_status=$?
bare_line_feeds=$(tr -d '\r' <"$root/err" | wc -l)
all_line_feeds=$(grep -c $'\r$' "$root/err")
expect "usage status" '[ "$usage_status" = 1 ]'
expect "usage: nothing on standard output" '[ ! -s "$root/out" ]'
expect "usage: banner first" 'head -c ${#banner} "$root/err" | cmp -s - <(printf "%s" "$banner")'
expect "usage: every line end is CR LF" '[ "$bare_line_feeds" -gt 20 ] && [ "$bare_line_feeds" = "$all_line_feeds" ]'
expect "usage: last line" 'tail -c 43 "$root/err" | cmp -s - <(printf "  &%%VAR: Environmental variable VAR value\r\n")'

printf 'Finished &1\r\nnext line &&\n' >LOG.TPL
check "CR LF on standard output" 0 $'Finished one\r\nnext line &\r\n' "$banner" -- "$bin" LOG one

printf 'in sub\n' >sub/LOG.TPL
check "backslash path" 0 $'in sub\r\n' "$banner" -- "$bin" 'sub\LOG'
check "unable to open, backslashes kept" 3 "" "$banner"$'        Unable to open ..\\NOWHERE\\LOG, aborting...\r\n\r\n' -- "$bin" '..\nowhere\log'

# A template that opens but cannot be read: the emulator's Z: drive is the
# Linux root, where /proc/self/mem fails a read at its offset 0 (never
# mapped). No entry, status 3.
if [ -e "$WINEPREFIX/dosdevices/z:/proc/self/mem" ]; then
  check "unable to read" 3 "" "$banner"$'        Unable to read Z:\\PROC\\SELF\\.\\MEM, aborting...\r\n\r\n' \
    -- "$bin" 'Z:\proc\self\.\mem'
else
  echo "skipped: the template that cannot be read (no Z: drive on the Linux root)"
fi

printf 'from bin\n' >"$root/bin/ONLY.TPL"
check "template in the program's directory" 0 $'from bin\r\n' "$banner" -- "$bin" ONLY

printf 'with extension\n' >"$root/tools.v2/DOT.TPL"
check "dot in the program's directory: the extension added" 0 $'with extension\r\n' "$banner" -- "$dotted" DOT
check "dot in the program's directory: the extension added, another case" 0 $'with extension\r\n' "$banner" -- "$dotted" dot
printf 'without extension\n' >"$root/tools.v2/DOT"
check "dot in the program's directory: the name without extension first" 0 $'without extension\r\n' "$banner" -- "$dotted" DOT
printf 'up\n' >"$root/tools.v2/UP.TPL"
check "dot in the name's directory: the extension added" 0 $'up\r\n' "$banner" -- "$bin" '..\tools.v2\UP'
check "dot in the name's directory, slashes: the extension added" 0 $'up\r\n' "$banner" -- "$bin" '../tools.v2/UP'
mkdir "$root/tools.v2/HOLE"
printf 'beside\n' >"$root/tools.v2/HOLE.TPL"
check "dot in the directory, a directory at the name: nothing added" 3 "" "$banner"$'        Unable to open ..\\TOOLS.V2\\HOLE, aborting...\r\n\r\n' -- "$bin" '..\tools.v2\hole'

# A template saved as UTF-16 ("Unicode" in Notepad) is refused with a way
# forward; one that only starts with the same two bytes is read as before.
utf16_refused=$banner$'        Unable to read WIDE: it is saved as UTF-16; save it as UTF-8 or ANSI, aborting...\r\n\r\n'
# Each row: what it is, the template's bytes (a printf format), and its
# entry (the same), or none where it is refused.
utf16_rows=(
  'UTF-16 little-endian refused|\377\376C\x00:\x00 \x00&\x001\x00\r\x00\n\x00|'
  'UTF-16 big-endian refused|\376\377\x00C\x00:\x00 \x00&\x001\x00\r\x00\n|'
  'UTF-32 little-endian refused|\377\376\x00\x00C\x00\x00\x00|'
  'the UTF-16 mark alone refused|\377\376|'
  'a euro sign first, a NUL later: refused|\377\376\254\040 \x00|'
  'the input ends at a Ctrl-Z after the mark: refused|\377\376\032more\x00|'
  'FE FF and text without a NUL: read|\376\377 Ausgabe &1|\376\377 Ausgabe p'
  'a lone FF, then text: read|\377x &1|\377x p'
  'FF FE in the middle: read|ab\377\376 &1|ab\377\376 p'
)
for row in "${utf16_rows[@]}"; do
  IFS='|' read -r name bytes entry <<<"$row"
  # shellcheck disable=SC2059 # the row's bytes are a format of their own
  printf "$bytes" >WIDE.TPL
  if [ -z "$entry" ]; then
    check "$name" 3 "" "$utf16_refused" -- "$bin" wide p
  else
    # shellcheck disable=SC2059
    check "$name" 0 "$(printf "$entry")" "$banner" -- "$bin" wide p
  fi
done

# A byte-order mark as the template's first bytes is dropped; anywhere else it stays.
printf '\xef\xbb\xbfx&1' >MARK.TPL
check "byte-order mark at the start dropped" 0 "xp" "$banner" -- "$bin" MARK p
printf 'x\xef\xbb\xbf' >MARK.TPL
check "byte-order mark after the start kept" 0 $'x\xef\xbb\xbf' "$banner" -- "$bin" MARK p
printf '\xef\xbb\xbf' >MARK.TPL
check "only a byte-order mark: an empty entry" 0 "" "$banner" -- "$bin" MARK p

printf '[&%%COMSPEC ][&%%comspec ]' >SHELL.TPL
"$emulator" "$bin" SHELL >"$root/out" 2>/dev/null </dev/null
expect "&%COMSPEC and &%comspec find ComSpec" \
  'grep -qiE "^\[[a-z]:\\\\.*cmd\.exe \]\[[a-z]:\\\\.*cmd\.exe \]$" "$root/out"'

printf '[&%%BRASKEN_MIXED ][&%%brasken_mixed ]' >MIX.TPL
Brasken_Mixed=value check "names without regard to case" 0 "[value ][value ]" "$banner" -- "$bin" MIX

printf '[&1][&2]' >ARGS.TPL
check "wildcards reach the program as typed" 0 "[*.TPL][x]" "$banner" -- "$bin" ARGS '*.TPL' x
check "empty quotes give an empty parameter" 0 "[][x]" "$banner" -- "$bin" ARGS "" x

printf 'a\r\rb\r\nc\x1a&1 after' >TEXT.TPL
check "carriage returns removed, Ctrl-Z ends" 0 $'ab\r\nc' "$banner" -- "$bin" TEXT x

printf '&Y-&m-&d &H:&M' >DATE.TPL
"$emulator" "$bin" DATE >"$root/out" 2>/dev/null </dev/null
expect "date macros render" 'grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$" "$root/out"'

# %Z of a real run: the zone name of the TZ setting, as the C runtime reads
# it, not the system's zone ("Greenwich Standard Time" here). Windows keeps
# its three letters; the emulator's C runtime keeps only the first two.
printf '[%%Z]' >ZONE.TPL
TZ=ABC3 "$emulator" "$bin" ZONE >"$root/out" 2>/dev/null </dev/null
zone_status=$?
expect "the zone name from TZ" '[ "$zone_status" = 0 ] && grep -qxE "\[ABC?\]" "$root/out"'

# A long entry full of line feeds, a CR brought in by a parameter among
# them: CR LF for every line feed, the CR kept, nothing else changed.
{ printf '&1\n%.0s' {1..5000}; printf '\n%.0s' {1..5000}; printf '&2'; } >LINES.TPL
expected=$(printf 'a\r\r\n%.0s' {1..5000}; printf '\r\n%.0s' {1..5000}; printf 'end')
check "long entry full of line feeds" 0 "$expected" "$banner" -- "$bin" LINES $'a\r' end

# A long message on standard error, with a line feed where its conversion
# through a small buffer has room for the CR but not for the LF: the name
# takes the message to 511 bytes before the line feed of its end.
as=$(printf 'a%.0s' {1..475})
check "long message with a line feed at a piece boundary" 3 "" \
  "$banner        Unable to open ${as^^}, aborting..."$'\r\n\r\n' -- "$bin" "$as"
# A line feed and an escape in the name itself show as "?".
check "control bytes in a name shown as ?" 3 "" \
  "$banner        Unable to open A?B?[2J, aborting..."$'\r\n\r\n' -- "$bin" $'a\nb\e[2J'

# UTF-8 from the command line to the log: the program's manifest makes
# UTF-8 its code page, so letters outside code page 1252 arrive as their
# UTF-8 bytes, in parameters, variables and names, and a UTF-8 template's
# entry is UTF-8 throughout; an ANSI template's own bytes stay as they are.
# The emulator hands a Linux argument on in the Linux locale's encoding:
# these rows run in a UTF-8 one. A variable is set on the command
# interpreter's command line, as a batch file read by this emulator's
# interpreter would not hold it in UTF-8.
lodz='Łódź'
windows_top="Z:${root//\//\\}"
mkdir -p "$lodz/Brasken"
printf '[&1]\n' >PARAM.TPL
printf 'terminée &1\n' >UTF8.TPL
printf 'termin\xe9e &1\n' >ANSI.TPL
printf '[&%%PLACE ]\n' >PLACE.TPL
printf 'in a folder of its own\n' >"$lodz/Żółw.TPL"
printf 'in the settings folder\n' >"$lodz/Brasken/Żółw.TPL"
utf8() { LC_ALL=C.UTF-8 "$@"; }
utf8 check "a parameter outside 1252 arrives in UTF-8" 0 "[$lodz]"$'\r\n' "$banner" -- "$bin" PARAM "$lodz"
utf8 check "a variable outside 1252 arrives in UTF-8" 0 "[$lodz ]"$'\r\n' "$banner" \
  -- cmd /c "set PLACE=$lodz&& $windows_top\\bin\\brasken.exe PLACE"
utf8 check "a UTF-8 template with a UTF-8 parameter: one UTF-8 line" 0 "terminée $lodz"$'\r\n' "$banner" \
  -- "$bin" UTF8 "$lodz"
printf -v ansi_entry 'termin\xe9e %s\r\n' "$lodz"
utf8 check "an ANSI template's bytes as they stand beside a UTF-8 parameter" 0 "$ansi_entry" "$banner" \
  -- "$bin" ANSI "$lodz"
utf8 check "a template in a folder outside 1252, by its path" 0 $'in a folder of its own\r\n' "$banner" \
  -- "$bin" "$lodz\\Żółw"
utf8 check "a template outside 1252 by a bare name, in a settings folder outside 1252" 0 \
  $'in the settings folder\r\n' "$banner" \
  -- cmd /c "set APPDATA=$windows_top\\work\\$lodz&& $windows_top\\bin\\brasken.exe Żółw"
# The name in a message keeps its letters; a to z only in capitals.
utf8 check "a name outside 1252 in a message" 3 "" "$banner        Unable to open ŁóDź, aborting..."$'\r\n\r\n' \
  -- "$bin" "$lodz"

# A console window is given characters: the entry and a message shown in a
# console (a pseudo-terminal here, which the emulator makes a console of)
# show their letters, and an ANSI byte under UTF-8 as a replacement
# character; redirected, the same runs gave the bytes above.
if command -v script >/dev/null; then
  # on_console COMMAND: what the console showed, without the emulator's
  # cursor sequences and the terminal's CRs.
  on_console() {
    LC_ALL=C.UTF-8 script -qec "$1" /dev/null </dev/null | sed 's/\x1b\[?25[lh]//g' | tr -d '\r'
  }
  shown=$(on_console "'$emulator' '$bin' ANSI '$lodz' 2>/dev/null")
  expect "the console shows the entry's letters: $shown" '[ "$shown" = "termin�e $lodz" ]'
  # (The emulator's console wraps the banner at its 80 columns.)
  shown=$(on_console "'$emulator' '$bin' '$lodz' >/dev/null" | grep -F 'Unable to open')
  expect "the console shows a message's letters: $shown" '[ "$shown" = "        Unable to open ŁóDź, aborting..." ]'
  # An entry longer than one piece handed to the console (16,384 units),
  # and an entry of one character, each shown whole: the emulator's console
  # wraps at its 80 columns, so the line ends are left out of the compare.
  { printf 'a%.0s' {1..16383}; printf 'Ł'; printf 'b%.0s' {1..20000}; printf 'end'; } >LONG.TPL
  shown=$(on_console "'$emulator' '$bin' LONG 2>/dev/null" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\n')
  expect "the console shows a long entry whole (${#shown} characters)" '[ "$shown" = "$(cat LONG.TPL)" ]'
  printf 'x' >ONE.TPL
  shown=$(on_console "'$emulator' '$bin' ONE 2>/dev/null; echo \" status \$?\"")
  expect "the console shows an entry of one character: $shown" '[ "$shown" = "x status 0" ]'
else
  echo "skipped: the console rows (no script command to give the emulator a terminal)"
fi

# Doubled quotes inside a quoted stretch, as a batch file passes them on
# untouched: each pair gives one quote, and the stretch goes on after it.
while IFS='|' read -r arguments expected; do
  printf '@..\\bin\\brasken.exe ARGS %s\r\n' "$arguments" >QUOTES.BAT
  check "quotes: $arguments" 0 "$expected" "$banner" -- cmd /c QUOTES.BAT
done <<'CASES'
"a""b" x|[a"b][x]
"a""b c" x|[a"b c][x]
"""" x|["][x]
a""b x|[ab][x]
CASES

# A pipe whose reader has gone before the run: no signal on Windows, the
# write fails and is reported.
printf 'entry\n' >ENTRY.TPL
mkfifo "$root/fifo"
(
  exec 4<>"$root/fifo" 5>"$root/fifo" 4<&-
  "$emulator" "$bin" ENTRY >&5 2>"$root/err" </dev/null
  echo $? >"$root/status"
)
printf '%s' "$banner"$'Unable to write output, aborting...\r\n' >"$root/want_err"
expect "broken pipe: status 5" '[ "$(cat "$root/status")" = 5 ]'
expect "broken pipe: the message" 'cmp -s "$root/err" "$root/want_err"'

# A clock past the years the C runtime converts (it gives no local time
# after the first hours of 3001): no entry, status 6. A clock in the year
# 3000 shows that the preload itself works. Stat times are left unfaked so
# that the emulator's prefix does not look outdated.
faketime=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
if [ -f "$faketime" ]; then
  printf '&Y-&m' >YEAR.TPL
  LD_PRELOAD=$faketime NO_FAKE_STAT=1 FAKETIME='@3000-06-15 12:00:00' \
    check "clock in the year 3000" 0 "3000-06" "$banner" -- "$bin" YEAR
  LD_PRELOAD=$faketime NO_FAKE_STAT=1 FAKETIME=+1000y \
    check "clock past the year 3000" 6 "" "$banner"$'Unable to read the clock, aborting...\r\n' -- "$bin" YEAR
  # %Z follows the kind of time of the date: under EST5EDT a summer day
  # is named by the daylight name, a winter day by the standard one (each
  # shortened by the emulator, as above).
  for row in '2024-07-15|EDT?' '2024-01-15|EST?'; do
    IFS='|' read -r day zone <<<"$row"
    TZ=EST5EDT LD_PRELOAD=$faketime NO_FAKE_STAT=1 FAKETIME="@$day 12:00:00" \
      "$emulator" "$bin" ZONE >"$root/out" 2>/dev/null </dev/null
    zone_status=$?
    expect "the zone name on $day under EST5EDT" '[ "$zone_status" = 0 ] && grep -qxE "\[$zone\]" "$root/out"'
  done
else
  echo "skipped: the clock checks ($faketime not found)"
fi

# 40 runs at once append an entry of 20,004 characters each to one log,
# every entry its run's number 5,000 times: each must arrive whole.
{ printf '&1 %.0s' {1..5000}; printf 'end\n'; } >BIG.TPL
rm -f "$root/big.log" "$root/want_big"
pids=()
for run in $(seq 101 140); do
  "$emulator" "$bin" BIG "$run" >>"$root/big.log" 2>/dev/null </dev/null &
  pids+=($!)
done
for run in $(seq 101 140); do
  printf "$run %.0s" {1..5000}
  printf 'end\r\n'
done >"$root/want_big"
statuses=0
for pid in "${pids[@]}"; do
  wait "$pid" || statuses=$((statuses + 1))
done
expect "40 runs at once: all status 0" '[ "$statuses" = 0 ]'
expect "40 runs at once: 40 whole entries" 'cmp -s <(sort "$root/big.log") <(sort "$root/want_big")'
if ! cmp -s <(sort "$root/big.log") <(sort "$root/want_big"); then
  echo "  $(tr -d '\r' <"$root/big.log" | awk 'length($0) != 20003' | wc -l) of 40 lines mixed"
fi

# The user's settings folder, %APPDATA%\Brasken, for a bare name that no
# other place holds. Each row runs from a batch file that sets APPDATA,
# since the emulator gives a program its own APPDATA in place of one handed
# in from Linux.
if ! "$emulator" cmd /c ver >/dev/null 2>&1 || [ ! -d "$WINEPREFIX/dosdevices/z:" ]; then
  echo "skipped: the settings folder (no command interpreter or no drive Z: under $emulator)"
else
  settings=$root/settings
  mkdir -p "$settings/appdata/Brasken/sub" "$settings/cur/appdata/Brasken"
  printf 'in appdata\n' >"$settings/appdata/Brasken/LOGBOOK.TPL"
  printf 'in a relative appdata\n' >"$settings/cur/appdata/Brasken/LOGBOOK.TPL"
  printf 'in appdata, below\n' >"$settings/appdata/Brasken/sub/LOGBOOK.TPL"
  windows_settings="Z:${settings//\//\\}"
  # settings_row NAME STATUS OUT ERR APPDATA TEMPLATE-NAME [VARIABLE]: the
  # row run from cur/ with APPDATA cleared, then set as given under the
  # name VARIABLE (APPDATA unless given), so that the name stands in the
  # environment in that very case.
  settings_row() {
    printf '@set APPDATA=\r\n@set %s=%s\r\n@"%s" %s\r\n' "${7:-APPDATA}" "$5" "Z:${bin//\//\\}" "$6" \
      >"$settings/cur/ROW.BAT"
    cd "$settings/cur" && check "$1" "$2" "$3" "$4" -- cmd /c ROW.BAT
    cd "$root/work" || exit 1
  }
  # not_found NAME: sets `unable` to the banner and the message for NAME.
  not_found() { printf -v unable '%s        Unable to open %s, aborting...\r\n\r\n' "$banner" "$1"; }
  settings_row "the settings folder answers a bare name" 0 $'in appdata\r\n' "$banner" "$windows_settings\\appdata" LOGBOOK
  settings_row "the settings folder in another case" 0 $'in appdata\r\n' "$banner" "$windows_settings\\appdata" logbook
  settings_row "APPDATA set as AppData" 0 $'in appdata\r\n' "$banner" "$windows_settings\\appdata" LOGBOOK AppData
  not_found LOGBOOK
  settings_row "APPDATA relative: no settings folder" 3 "" "$unable" 'appdata' LOGBOOK
  # A drive without a root is relative to that drive's current folder
  # (cur/ here, with its appdata\Brasken), and a root without a drive is
  # on the current drive (where the settings folder is): neither is used.
  settings_row "APPDATA a drive and a relative path: no settings folder" 3 "" "$unable" 'Z:appdata' LOGBOOK
  settings_row "APPDATA a root without a drive: no settings folder" 3 "" "$unable" "${settings//\//\\}\\appdata" LOGBOOK
  settings_row "APPDATA empty: no settings folder" 3 "" "$unable" '' LOGBOOK
  not_found 'SUB\LOGBOOK'
  settings_row "a name with a folder is not searched there" 3 "" "$unable" "$windows_settings\\appdata" 'sub\LOGBOOK'
  # The emulator opens a name with a colon in a folder as it is, so a
  # settings folder searched for the name would find this one.
  printf 'a drive in the name\n' >"$settings/appdata/Brasken/Z:LOGBOOK.TPL"
  not_found 'Z:LOGBOOK'
  settings_row "a name with a drive is not searched there" 3 "" "$unable" "$windows_settings\\appdata" 'Z:LOGBOOK'
  printf 'here\n' >"$settings/cur/LOGBOOK.TPL"
  settings_row "the current folder still first" 0 $'here\r\n' "$banner" "$windows_settings\\appdata" LOGBOOK
fi

tally
