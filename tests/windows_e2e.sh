#!/usr/bin/env bash
# End-to-end tests of the Windows build: runs brasken.exe under the emulator
# and compares standard output, standard error and status byte for byte
# where they differ from the POSIX build: CR LF on both streams, backslash
# paths, the program's own directory (with a dot in it too), names of the
# environment without regard to case, and no wildcard expansion.
# Usage: windows_e2e.sh PATH/TO/brasken.exe [EMULATOR]
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
emulator=${2:-wine}
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}

# No dot in these directories' paths but where the test puts one.
root=$(mktemp -d /tmp/brasken_win_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,work,tools.v2,work/sub}
cp "$exe" "$root/bin/brasken.exe"
cp "$exe" "$root/tools.v2/brasken.exe"
cd "$root/work"

passed=0
failed=0
banner=$'\r\nThe Brasken Generator 1.0, log lines from templates, by the Brasken developers\r\n'

# check NAME EXPECTED_STATUS EXPECTED_OUT EXPECTED_ERR -- PROGRAM ARGS...
check() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  "$emulator" "$@" >"$root/out" 2>"$root/err" </dev/null
  local got=$?
  printf '%s' "$out" >"$root/want_out"
  printf '%s' "$err" >"$root/want_err"
  if [ "$got" = "$status" ] && cmp -s "$root/out" "$root/want_out" && cmp -s "$root/err" "$root/want_err"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (status $got, expected $status)"
    echo "  out:  $(od -c "$root/out" | head -n 4)"
    echo "  want: $(od -c "$root/want_out" | head -n 4)"
    echo "  err:  $(od -c "$root/err" | tail -n +2 | head -n 4)"
  fi
}

# Checks a single condition.
expect() {
  if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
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

printf 'from bin\n' >"$root/bin/ONLY.TPL"
check "template in the program's directory" 0 $'from bin\r\n' "$banner" -- "$bin" ONLY

printf 'with extension\n' >"$root/tools.v2/DOT.TPL"
check "dot in the program's directory: no extension" 3 "" "$banner"$'        Unable to open DOT, aborting...\r\n\r\n' -- "$dotted" DOT
printf 'without extension\n' >"$root/tools.v2/DOT"
check "dot in the program's directory: found" 0 $'without extension\r\n' "$banner" -- "$dotted" DOT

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

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
