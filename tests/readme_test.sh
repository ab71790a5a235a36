#!/usr/bin/env bash
# Runs the README's cron lines and two of its recipes (a `%` in a value
# from a script, the ISO time stamp) as written, with a fixed clock, and
# compares what they log with the output the README shows. Only the
# places are moved into a folder of the test's own: /etc/brasken,
# /var/log, the program's path; `sudo`, `hostname` and `df` are stand-ins
# that run the command, name the machine files01 and show 42% used.
# Usage: readme_test.sh SOURCE-DIR PATH/TO/brasken LIBFAKETIME
# (an empty LIBFAKETIME skips the test: status 77)
set -u
source_dir=$1
program=$2
faketime=$3
readme=$source_dir/README.md
if [ -z "$faketime" ]; then
  echo "skipped: libfaketime is not there to fix the clock (or the program is static)"
  exit 77
fi

root=$(mktemp -d /tmp/brasken_readme_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{etc,log,bin,home}
printf '#!/bin/sh\nexec "$@"\n' >"$root/bin/sudo"
printf '#!/bin/sh\necho files01\n' >"$root/bin/hostname"
printf '#!/bin/sh\nprintf "Use%%%%\\n 42%%%%\\n"\n' >"$root/bin/df"
chmod +x "$root"/bin/*

passed=0
failed=0
# check NAME GOT WANTED
check() {
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  got:  %s\n  want: %s\n' "$1" "${2//$'\n'/ | }" "${3//$'\n'/ | }"
  fi
}

# The code lines of the README's recipes, unindented, with the places moved.
recipes=$(sed -n '/^## Recipes$/,/^## /p' "$readme")
code() {
  sed -n 's/^    //p' <<<"$recipes" |
    sed -e "s#/usr/local/bin/brasken#$program#g" -e "s#\(^\| \)brasken #\1$program #g" -e "s#/etc/brasken#$root/etc#g" \
      -e "s#/var/log/#$root/log/#g"
}
# shown AFTER: the README's indented block that follows the line AFTER.
shown() {
  awk -v after="$1" 'found && /^    / { print substr($0, 5); next } found && NF { exit } $0 == after { found = 1 }' \
    <<<"$recipes"
}
# run CLOCK COMMAND: COMMAND under sh, with cron's few variables, the
# stand-ins first on the PATH and the clock fixed at CLOCK (UTC).
run() {
  env -i PATH="$root/bin:/usr/bin:/bin" HOME="$root/home" LOGNAME=root SHELL=/bin/sh TZ=UTC0 \
    LD_PRELOAD="$faketime" FAKETIME="@$1" ASAN_OPTIONS=verify_asan_link_order=0 sh -c "$2"
}

# The templates: the checkout's examples, and those the recipes write.
(cd "$source_dir" && run '2026-12-24 09:05:07' "$(code | grep -F 'cp examples/')")
run '2026-12-24 09:05:07' "$(code | grep -E "\| sudo tee $root/etc/[A-Z]+\.TPL")"

# The crontab lines: cron takes `\%` for `%` and cuts the line at a bare
# `%`; each runs at the hour and minute its line names (hour * as 03).
crontab=$(code | grep -E '^[0-9*]+ [0-9*]+ \* \* \* ')
check "two crontab lines" "$(wc -l <<<"$crontab")" 2
while read -r minute hour _ _ _ command; do
  check "no bare % in the crontab line" "$(sed 's/\\%//g' <<<"$command" | tr -cd %)" ""
  hour=${hour/\*/3}
  run "$(printf '2026-12-24 %02d:%02d:00' "$hour" "$minute")" "${command//\\%/%}"
done <<<"$crontab"
check "the crontab lines' entries" "$(cat "$root/log/backup.log" "$root/log/disk.log" 2>&1)" "$(shown 'The two lines log')"

# A `%` in a value from a script: the recipe's two lines.
got=$(run '2026-12-24 09:05:07' "$(code | grep -A1 '^used=')" 2>/dev/null)
check "a % from a script" "$got" "$(sed -n 's/^gives `\(.*\)`\. The same.*/\1/p' <<<"$recipes")"

# The ISO time stamp.
got=$(run '2026-12-24 09:05:07' "$(code | grep '^TZ=UTC0 ')")
check "ISO time stamp" "$got" "$(sed -n 's/^prints `\(.*\)`\.$/\1/p' <<<"$recipes")"
check "ISO time stamp as the README names it" "$got" "2026-12-24T09:05:07Z backup done"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
