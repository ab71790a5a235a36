#!/usr/bin/env bash
# The commands and batch recipes of README.txt (packaging/windows/), run
# under the emulator as they are written: the examples at the time they
# show, the batch file, the Task Scheduler's action line, the line that
# keeps only a failure's message, the copy into the settings folder, the
# retry recipe with 30 runs meeting at one log, the % rule at the prompt,
# in a batch file and through call, and the &%NAME% pitfall.
# They run in a Windows of the test's own (an emulator prefix made for the
# run and removed after it), with brasken.exe and the examples placed
# where each install puts them, C:\Program Files\Brasken (the machine-wide
# installer), %LOCALAPPDATA%\Programs\Brasken (the per-user one) and
# C:\Tools\Brasken (the zip, as README.txt unpacks it), that folder on the
# PATH, and the logs in C:\Logs: no folder of a recipe is changed. What the
# emulator's command interpreter cannot run is skipped, saying why.
# Usage: windows_readme.sh PATH/TO/brasken.exe [EMULATOR]
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
emulator=${2:-wine}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
readme=$source_dir/packaging/windows/README.txt
export WINEDEBUG=-all
# No prompts to install the emulator's .NET and HTML engines.
export WINEDLLOVERRIDES='mscoree,mshtml='

root=$(mktemp -d /tmp/brasken_win_readme_XXXXXX)
export WINEPREFIX=$root/prefix
trap 'wineserver -w 2>/dev/null; rm -rf "$root"' EXIT
if ! "$emulator" cmd /c ver >/dev/null 2>&1; then
  echo "skipped: no command interpreter under $emulator"
  exit 77
fi
drive_c=$WINEPREFIX/drive_c

# shellcheck source=tests/support/tally.sh
source "$source_dir/tests/support/tally.sh"

# check NAME EXPECTED_STATUS EXPECTED_OUT -- PROGRAM ARGS...: the status and
# standard output of PROGRAM run under the emulator.
check() {
  local name=$1 status=$2 out=$3
  shift 4
  "$emulator" "$@" >"$root/out" 2>"$root/err" </dev/null
  local got=$?
  printf '%s' "$out" >"$root/want_out"
  if [ "$got" = "$status" ] && cmp -s "$root/out" "$root/want_out"; then
    pass
  else
    fail "$name (status $got, expected $status)"
    echo "  out:  $(od -c "$root/out" | head -n 4)"
    echo "  want: $(od -c "$root/want_out" | head -n 4)"
    echo "  err:  $(tr -d '\r' <"$root/err" | tail -n 3)"
  fi
}

# runs NAME PROGRAM ARGS...: PROGRAM, run under the emulator, ends with
# status 0 (its standard output is not looked at).
runs() {
  local name=$1
  shift
  "$emulator" "$@" >"$root/out" 2>"$root/err" </dev/null
  local got=$?
  if [ "$got" = 0 ]; then
    pass
  else
    fail "$name (status $got)"
    echo "  err:  $(tr -d '\r' <"$root/err" | tail -n 3)"
  fi
}

# Checks a single condition (quietly: a log that is missing fails it).
expect() { if eval "$2" 2>/dev/null; then pass; else fail "$1"; fi; }

# block TEXT: the lines of the README's indented block that holds TEXT,
# their indent taken off; nothing where no block holds it.
block() {
  text=$1 awk -v RS= '/^    / && index($0, ENVIRON["text"]) { gsub(/(^|\n) +/, "&\001"); gsub(/ +\001/, ""); print; exit }' \
    "$readme" | sed 's/\x01//g'
}

# quoted BEFORE: the text in quotes that follows BEFORE in README.txt's
# prose, its lines joined.
quoted() {
  tr '\n' ' ' <"$readme" | before=$1 awk -v RS='\001' 'i = index($0, ENVIRON["before"]) {
    rest = substr($0, i + length(ENVIRON["before"])); sub(/^ *"/, "", rest); sub(/".*/, "", rest); print rest }'
}

# bat FILE LINE...: a batch file of these lines, each ended by CR LF.
bat() {
  local file=$1
  shift
  printf '%s\r\n' "$@" >"$file"
}

# unix_path WINDOWS-PATH: where the emulator keeps it.
unix_path() { "$emulator" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# Every block this test runs is in README.txt.
for text in 'brasken examples\JOB nightly started >> C:\Logs\backup.log' 'cmd /c "brasken examples\LOG Finished' \
  'C:\Tools\Brasken\brasken.exe examples\LOG Finished' 'mkdir "%APPDATA%\Brasken"' 'set value=!value:%%=%%%%!' \
  'findstr /i aborting "%TEMP%\brasken.err"' ':again' 'call LOGLINE Finished' 'call LOGLINE "disk 50%%%%%%%% full"' \
  '&%USERNAME logged on to &%COMPUTERNAME' 'chcp 65001 >nul'; do
  expect "README.txt holds the block of $text" '[ -n "$(block "$text")" ]'
done

# The installs, each holding brasken.exe and examples\ as the zip does.
windows_variable() { "$emulator" cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
local_appdata=$(windows_variable LOCALAPPDATA)
settings_folder=$(unix_path "$(windows_variable APPDATA)\Brasken")
machine='C:\Program Files\Brasken'
user="$local_appdata\\Programs\\Brasken"
zip='C:\Tools\Brasken'
for install in "$machine" "$user" "$zip"; do
  folder=$(unix_path "$install")
  mkdir -p "$folder/examples"
  cp "$exe" "$folder/brasken.exe"
  cp "$source_dir"/examples/*.TPL "$folder/examples/"
done
# A folder of no template, where the commands meant for any folder run.
jobs=$drive_c/Jobs
mkdir -p "$jobs" "$drive_c/Logs"
log=$drive_c/Logs/backup.log
# The LOG example's entry of a run that passed TEXT, at any time.
entry_of() {
  printf '^[A-Z][a-z]{2} [0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2} %s [A-Za-z]:\\\\.*cmd\\.exe\r$' "$1"
}

# The examples, in the examples folder at the time they show, with the
# variables as the README has them: COMSPEC as on Windows, and neither
# USER nor HOSTNAME, which Windows does not set (the emulator hands on
# those of Linux). Each command runs from a batch file, which runs it as
# typed (they hold no %).
faketime=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
at_example_time() { TZ=UTC0 LD_PRELOAD=$faketime NO_FAKE_STAT=1 FAKETIME='@1993-09-14 09:05:07' "$@"; }
examples=$(awk '/^Run in the examples folder, at /{ shown = 1; next } shown && /^    brasken / { print; next }
                shown && NF { exit }' "$readme")
if [ ! -f "$faketime" ]; then
  echo "skipped: the examples at their time ($faketime not found)"
elif [ -z "$examples" ]; then
  echo "skipped: the examples (no table found in $readme)"
else
  cd "$(unix_path "$machine\\examples")" || exit 1
  while read -r line; do
    # The command runs to the first two spaces in a row.
    command=$(sed -E 's/^ *(brasken ([^ ]| [^ ])*)  +.*$/\1/' <<<"$line")
    shown=${line#*"$command"}
    shown=${shown#"${shown%%[! ]*}"}
    bat RUN.BAT '@echo off' 'set COMSPEC=C:\WINDOWS\system32\cmd.exe' 'set USER=' 'set HOSTNAME=' "$command"
    WINEPATH=$machine at_example_time "$emulator" cmd /c RUN.BAT >"$root/out" 2>/dev/null </dev/null
    status=$?
    # (The table shows no space at a line's end, as SESSION's has.)
    expect "the example: $command" \
      '[ "$status" = 0 ] && sed "s/ *\r\$/\r/" "$root/out" | cmp -s - <(printf "%s\r\n" "$shown")'
  done <<<"$examples"
  rm RUN.BAT
  # The template of Windows' own variables, as the README shows it.
  cd "$jobs" || exit 1
  block '&%USERNAME logged on to &%COMPUTERNAME' >SEEN.TPL
  bat RUN.BAT '@echo off' 'set USERNAME=alice' 'set COMPUTERNAME=FILES01' 'brasken SEEN'
  shown=$(quoted 'gives, for the user alice on the computer FILES01,')
  WINEPATH=$machine at_example_time check "the template of Windows' variables" 0 "$shown"$'\r\n' -- cmd /c RUN.BAT
fi
cd "$jobs" || exit 1

# Whether the command interpreter runs the command after || only where
# the one before it failed: the emulator's may run it whatever the status
# was, and the echo of a failure after || is then no sign of one.
or_runs_always=0
if "$emulator" cmd /c 'ver >nul || echo run' 2>/dev/null | grep -q run; then
  or_runs_always=1
fi

# The batch file of "Calling it from a batch file", from each install, the
# zip's folder put on the PATH as README.txt asks: both lines logged, and
# C:\Logs made where it is missing.
calling=$(block 'brasken examples\JOB nightly started >> C:\Logs\backup.log')
job_entry=$'^\\[[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2} [AP]M\\] job nightly started\r$'
mapfile -t calling_lines <<<"$calling"
bat CALLING.BAT "${calling_lines[@]}"
for install in "$machine" "$user" "$zip"; do
  rm -rf "$drive_c/Logs"
  WINEPATH=$install runs "the batch file, from $install" cmd /c CALLING.BAT
  if [ "$or_runs_always" = 0 ]; then
    expect "the batch file, from $install: no failure told" '[ ! -s "$root/out" ]'
  fi
  expect "the batch file, from $install: both entries" \
    '[ "$(wc -l <"$log")" = 2 ] && head -n 1 "$log" | grep -qE "$(entry_of Finished)" &&
     tail -n 1 "$log" | grep -qE "$job_entry"'
done

# One line run by the command interpreter as `cmd /c LINE` runs it: the
# Task Scheduler's action (the emulator quotes the line it is given, which
# holds no quote, as the action does), and the zip's program named by its
# full path, with no folder on the PATH.
action=$(block 'cmd /c "brasken examples\LOG Finished')
zip_line=$(block 'C:\Tools\Brasken\brasken.exe examples\LOG Finished')
inner=${action#cmd /c \"}
inner=${inner%\"}
expect "the action line is cmd /c \"...\"" '[ "cmd /c \"$inner\"" = "$action" ] && [ -n "$inner" ]'
rm -f "$log"
WINEPATH=$machine runs "the Task Scheduler's action" cmd /c "$inner"
expect "the Task Scheduler's action: its entry" '[ "$(wc -l <"$log")" = 1 ] && grep -qE "$(entry_of Finished)" "$log"'
expect "the zip's line names the program by its full path" '[[ "$zip_line" == "$zip\\brasken.exe "* ]]'
runs "the zip's program by its full path" cmd /c "$zip_line"
expect "the zip's program by its full path: its entry" \
  '[ "$(wc -l <"$log")" = 2 ] && tail -n 1 "$log" | grep -qE "$(entry_of Finished)"'

# The settings folder made and an example copied into it, from the
# machine-wide install as written and from the per-user one by the path
# README.txt gives; then found by its bare name from a folder of no
# template.
settings_lines=$(block 'mkdir "%APPDATA%\Brasken"')
mapfile -t settings_lines <<<"$settings_lines"
bat SETTINGS.BAT '@echo off' "${settings_lines[@]}"
runs "the settings folder made, the example copied" cmd /c SETTINGS.BAT
rm -f "$log"
WINEPATH=$machine runs "the copied example by its bare name" cmd /c 'brasken LOG Finished >> C:\Logs\backup.log'
expect "the copied example by its bare name: its entry" 'grep -qE "$(entry_of Finished)" "$log"'
user_copy=$(tr '\n' ' ' <"$readme" | grep -o '"%LOCALAPPDATA%[^"]*\\LOG.TPL"')
bat SETTINGS.BAT '@echo off' "del \"%APPDATA%\\Brasken\\LOG.TPL\"" "copy $user_copy \"%APPDATA%\\Brasken\\\""
runs "the per-user install's example copied, by $user_copy" cmd /c SETTINGS.BAT
expect "the per-user install's example in the settings folder" \
  '[ -n "$user_copy" ] && cmp -s "$settings_folder/LOG.TPL" "$source_dir/examples/LOG.TPL"'
rm SETTINGS.BAT

# A % in a batch file's variable doubled before it is handed on, under
# delayed expansion; where the emulator's interpreter has no !NAME:A=B!.
percent=$(block 'set value=!value:%%=%%%%!')
mapfile -t percent_lines <<<"$percent"
bat PERCENT.BAT "${percent_lines[@]}"
bat PROBE.BAT '@echo off' 'setlocal EnableDelayedExpansion' 'set probe=ab' 'echo !probe:a=x!'
if [ "$("$emulator" cmd /c PROBE.BAT 2>/dev/null | tr -d '\r')" != xb ]; then
  echo "skipped: the % doubled under delayed expansion (no !NAME:A=B! in the command interpreter under $emulator)"
else
  rm -f "$log"
  WINEPATH=$machine runs "the % doubled under delayed expansion" cmd /c PERCENT.BAT
  expect "the % doubled under delayed expansion: its entry" \
    'grep -qE $'"'"'^\[[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2} [AP]M\] job disk 42% used checked\r$'"'"' "$log"'
fi
rm PERCENT.BAT PROBE.BAT

# Keeping only a failure's message: a run that logs its entry writes its
# banner alone to %TEMP%\brasken.err, and, where || runs only after a
# failure, nothing to errors.txt; a log that cannot be opened (a folder in
# its place) gets the date and the failure told in errors.txt; where the
# emulator's findstr finds text, the program's own message is picked out
# of a failed run (its template saved as UTF-16, in an install of the
# test's own).
failure_line=$(block 'findstr /i aborting "%TEMP%\brasken.err"')
bat FAILURE.BAT '@echo off' "$failure_line"
errors=$drive_c/Logs/errors.txt
brasken_err=$(unix_path "$(windows_variable TEMP)\\brasken.err")
rm -f "$log" "$errors"
WINEPATH=$machine runs "a failure's message: a run that logs" cmd /c FAILURE.BAT
expect "a failure's message: the entry logged, the banner alone in brasken.err" \
  'grep -qE "$(entry_of Finished)" "$log" && [ "$(grep -c aborting "$brasken_err")" = 0 ] && grep -q Brasken "$brasken_err"'
if [ "$or_runs_always" = 0 ]; then
  expect "a failure's message: nothing in errors.txt" '[ ! -e "$errors" ]'
fi
# (The emulator's interpreter may not redirect a block in parentheses.)
"$emulator" cmd /c '(echo block) >> C:\Jobs\BLOCK.TXT' >/dev/null 2>&1
printf 'x aborting...\r\n' >"$jobs/FIND.TXT"
if ! grep -q block "$jobs/BLOCK.TXT" 2>/dev/null; then
  echo "skipped: the failure told in errors.txt (the command interpreter under $emulator does not redirect" \
    "a block in parentheses)"
elif ! "$emulator" cmd /c 'findstr /i aborting FIND.TXT' 2>/dev/null | grep -q aborting; then
  echo "skipped: the failure told in errors.txt (the findstr under $emulator finds nothing)"
else
  rm -f "$log" "$errors"
  mkdir "$log"
  WINEPATH=$machine runs "a failure's message: a log that cannot be opened" cmd /c FAILURE.BAT
  expect "a failure's message: the failure told in errors.txt" \
    'grep -qE "^.+ the log line failed"$'"'"'\r$'"'"' "$errors"'
  rmdir "$log"
  broken="C:\\Tools\\Broken"
  mkdir -p "$(unix_path "$broken")/examples"
  cp "$exe" "$(unix_path "$broken")/brasken.exe"
  printf '\377\376L\000O\000G\000\n\000' >"$(unix_path "$broken")/examples/LOG.TPL"
  rm -f "$errors"
  WINEPATH=$broken runs "a failure's message: a failed run" cmd /c FAILURE.BAT
  expect "a failure's message: the program's message in errors.txt" \
    'grep -q "^Unable to read EXAMPLES\\\\LOG: it is saved as UTF-16; save it as UTF-8 or ANSI, aborting...\r\$" "$errors"'
fi
rm -f FAILURE.BAT FIND.TXT BLOCK.TXT

# The retry recipe of "Runs that meet at one log": 30 runs started at once,
# each through a command interpreter of its own, are refused while another
# holds the log and try again; every entry must arrive, whole, and every
# run end with status 0. The program is found through the PATH, in the
# machine-wide install's folder with its space.
recipe=$(block ':again')
if [ -z "$recipe" ]; then
  fail "no retry recipe in $readme"
else
  mapfile -t recipe_lines <<<"$recipe"
  bat LOGLINE.BAT "${recipe_lines[@]}"
  rm -f "$log"
  pids=()
  for run in $(seq 1 30); do
    WINEPATH=$machine "$emulator" cmd /c LOGLINE.BAT "$run" >/dev/null 2>&1 </dev/null &
    pids+=($!)
  done
  statuses=0
  for pid in "${pids[@]}"; do
    wait "$pid" || statuses=$((statuses + 1))
  done
  numbers=$(sed -nE "s/$(entry_of '([0-9]+)')/\\1/p" "$log" | sort -n | tr '\n' ' ')
  expect "retry recipe, 30 runs at once: all status 0" '[ "$statuses" = 0 ]'
  expect "retry recipe, 30 runs at once: 30 whole entries" \
    '[ "$numbers" = "$(seq 1 30 | tr "\n" " ")" ] && [ "$(wc -l <"$log")" = 30 ]'
fi

# The % rule: each row a line as README.txt writes it (the call lines of
# the retry recipe, from another batch file in the folder of LOGLINE.BAT)
# or as its Pitfalls tell it (four % in a batch file, two at the prompt,
# four through call, which halves them once more), and the entry's text.
call_line=$(block 'call LOGLINE "disk 50%%%%%%%% full"')
percent_rows=(
  "batch|$(block 'call LOGLINE Finished')|Finished"
  "batch|$call_line|disk 50% full"
  "batch|${call_line//%%%%%%%%/%%%%}|disk 5000full"
  'batch|brasken examples\LOG "disk 50%%%% full" >> C:\Logs\backup.log|disk 50% full'
  'prompt|brasken examples\LOG "disk 50%% full" >> C:\Logs\backup.log|disk 50% full'
)
for row in "${percent_rows[@]}"; do
  IFS='|' read -r where line text <<<"$row"
  rm -f "$log"
  if [ "$where" = batch ]; then
    bat PERCENT.BAT '@echo off' "$line"
    WINEPATH=$machine runs "$where: $line" cmd /c PERCENT.BAT
  else
    # Typed at the prompt: the command interpreter reads the line from its
    # input.
    printf '%s\r\nexit\r\n' "$line" | WINEPATH=$machine "$emulator" cmd >/dev/null 2>&1
  fi
  expect "$where: $line logs \"$text\": $(tr -d '\r' <"$log" 2>/dev/null)" \
    '[ "$(wc -l <"$log")" = 1 ] && grep -qE "$(entry_of "$text")" "$log"'
done
rm -f PERCENT.BAT LOGLINE.BAT

# The pitfall of &%NAME%, as README.txt tells it: the closing % belongs to
# the name, which is not set, and the field is empty; the line it says to
# write gives the variable's value.
pitfall=$(quoted 'gives nothing, so')
shown=$(quoted "$pitfall\" gives")
mended=$(quoted "$shown\". Write")
expect "the pitfall told: [$pitfall] gives [$shown], [$mended] mends it" \
  '[[ "$pitfall" == *"&%COMPUTERNAME% "* ]] && [ -n "$shown" ] && [[ "$mended" == *"&%COMPUTERNAME "* ]]'
bat PITFALL.BAT '@echo off' 'set COMPUTERNAME=FILES01' 'brasken PITFALL'
for row in "$pitfall|$shown" "$mended|${mended//&%COMPUTERNAME/FILES01}"; do
  IFS='|' read -r template entry <<<"$row"
  printf '%s\n' "$template" >PITFALL.TPL
  WINEPATH=$machine check "the pitfall: $template" 0 "$entry"$'\r\n' -- cmd /c PITFALL.BAT
done
rm PITFALL.TPL PITFALL.BAT

# A batch file saved as UTF-8 whose commands hold letters outside ASCII,
# read as UTF-8 after the line README.txt gives; where the emulator's
# interpreter knows the code page.
chcp_lines=$(block 'chcp 65001 >nul')
mapfile -t chcp_lines <<<"$chcp_lines"
if ! "$emulator" cmd /c 'chcp 65001 >nul' >/dev/null 2>&1; then
  echo "skipped: the UTF-8 batch file (no code page 65001 in the command interpreter under $emulator)"
else
  bat UTF8.BAT "${chcp_lines[@]}" 'brasken examples\LOG Łódź >> C:\Logs\backup.log'
  rm -f "$log"
  WINEPATH=$machine runs "the UTF-8 batch file" cmd /c UTF8.BAT
  expect "the UTF-8 batch file: its letters in UTF-8 in the entry" 'grep -qE "$(entry_of Łódź)" "$log"'
  rm UTF8.BAT
fi

tally
