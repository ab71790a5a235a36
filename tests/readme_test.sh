#!/usr/bin/env bash
# Runs the README's recipes as written, with a fixed clock, and compares
# what they log with the output the README shows: the first line in a log
# (as root, and as a user without privileges whose umask is 002), the
# system's settings folder, the cron lines, a `%` and line ends in a value
# from a script, the ISO time stamp, a job's own log, and the Pitfalls'
# strace line that shows which template a run used. Only the places
# are moved into a folder of the test's own: the program's path, the
# shipped examples and /var/log; /etc/brasken, which the program looks in
# by itself, is a folder of the test's own bound over it in a mount
# namespace of the test's own. `sudo`, `hostname` and `df` are stand-ins
# that run the command, name the machine files01 and show 42% used.
# Usage: readme_test.sh SOURCE-DIR PATH/TO/brasken LIBFAKETIME
# (status 77, skipped: an empty LIBFAKETIME, or no mount namespace)
set -u
source_dir=$1
program=$2
faketime=$3
readme=$source_dir/README.md
if [ -z "$faketime" ]; then
  echo "skipped: libfaketime is not there to fix the clock (or the program is static)"
  exit 77
fi
# A user and group id of no account, for the run without privileges.
user_id=54321

# Into a mount namespace of its own, once, where /etc is an overlay that
# takes a folder brasken without touching the machine's /etc.
if [ -z "${BRASKEN_README_NAMESPACE-}" ]; then
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "skipped: /etc/brasken cannot be made the test's own here (it needs root and unshare)"
    exit 77
  fi
  BRASKEN_README_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

root=$(mktemp -d /tmp/brasken_readme_XXXXXX)
trap 'umount -R /etc 2>/dev/null; rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root"/{etc,log,bin,home,user,empty,overlay/upper,overlay/work}
if ! mount -t overlay overlay -o "lowerdir=/etc,upperdir=$root/overlay/upper,workdir=$root/overlay/work" /etc ||
  ! mkdir -p /etc/brasken || ! mount --bind "$root/etc" /etc/brasken; then
  echo "skipped: no folder of the test's own could be bound over /etc/brasken"
  exit 77
fi
chown "$user_id:$user_id" "$root/user"
# The program and the examples copied where the user without privileges
# can reach them, whatever the folders of the build and the source allow.
mkdir -p "$root/program" "$root/examples"
cp "$program" "$root/program/brasken"
cp "$source_dir"/examples/*.TPL "$root/examples/"
program=$root/program/brasken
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

recipes=$(sed -n '/^## Recipes$/,/^## /p' "$readme")
# moved: a recipe's text with the places moved.
moved() {
  sed -e "s#/usr/local/bin/brasken#$program#g" -e "s#\(^\| \)brasken #\1$program #g" \
    -e "s#/usr/share/doc/brasken/examples#$root/examples#g" -e "s#/var/log/#$root/log/#g"
}
# block TEXT: the README's indented block after the paragraph line that
# begins with TEXT, unindented, with the places moved.
block() {
  awk -v start="$1" 'found && /^    / { print substr($0, 5); shown = 1; next } shown { exit }
    index($0, start) == 1 { found = 1 }' <<<"$recipes" | moved
}
# said PATTERN: what sed's PATTERN takes out of the recipes' prose.
said() { sed -n "s/$1/\\1/p" <<<"$recipes"; }
# run CLOCK HOME COMMAND [USER]: COMMAND under sh in HOME, with cron's few
# variables, the stand-ins first on the PATH and the clock fixed at CLOCK
# (UTC); as the user and group id USER with the umask 002, where given.
run() {
  local as=() umask=
  if [ -n "${4-}" ]; then
    as=(setpriv --reuid="$4" --regid="$4" --clear-groups)
    umask='umask 002; '
  fi
  (cd "$2" && "${as[@]}" env -i PATH="$root/bin:/usr/bin:/bin" HOME="$2" LOGNAME=root SHELL=/bin/sh TZ=UTC0 \
    LD_PRELOAD="$faketime" FAKETIME="@$1" ASAN_OPTIONS=verify_asan_link_order=0 sh -c "$umask$3")
}
at='2026-12-24 09:05:07'

# The first line in a log: as root, and as a user without privileges whose
# new files and folders the umask 002 leaves writable by the user's group.
first=$(block '**The first line in a log**')
check "the first line: three lines" "$(wc -l <<<"$first")" 3
want=$(said '^`backup.log` in the current folder gets `\(.*\)`$')
run "$at" "$root/home" "$first" 2>/dev/null
check "the first line, as root" "$(cat "$root/home/backup.log")" "$want"
run "$at" "$root/user" "$first" "$user_id" 2>/dev/null
check "the first line, as a user with umask 002" "$(cat "$root/user/backup.log" 2>&1)" "$want"
check "the user's folder as umask 002 made it" "$(stat -c '%a %u' "$root/user/.config/brasken")" "775 $user_id"

# The system's settings folder answers every user.
run "$at" "$root/empty" "$(block 'the machine, put the templates in `/etc/brasken`')"
got=$(run "$at" "$root/empty" "$program LOG Finished 2>/dev/null")
check "/etc/brasken for every user" "$got" "$want"

# The crontab lines: cron takes `\%` for `%` and cuts the line at a bare
# `%`; each runs at the hour and minute its line names (hour * as 03).
run "$at" "$root/home" "$(block 'prompt): take the user from')"
crontab=$(sed -n 's/^    //p' <<<"$recipes" | moved | grep -E '^[0-9*]+ [0-9*]+ \* \* \* ')
check "two crontab lines" "$(wc -l <<<"$crontab")" 2
while read -r minute hour _ _ _ command; do
  check "no bare % in the crontab line" "$(sed 's/\\%//g' <<<"$command" | tr -cd %)" ""
  hour=${hour/\*/3}
  run "$(printf '2026-12-24 %02d:%02d:00' "$hour" "$minute")" "$root/home" "${command//\\%/%}"
done <<<"$crontab"
check "the crontab lines' entries" "$(cat "$root/log/backup.log" "$root/log/disk.log" 2>&1)" \
  "$(block 'The two lines, in root')"

# A `%` in a value from a script, and line ends in one.
got=$(run "$at" "$root/home" "$(block '(`JOB.TPL` is ')" 2>/dev/null)
check "a % from a script" "$got" "$(said '^gives `\(.*\)`\. The same.*')"
got=$(run "$at" "$root/home" "$(block '**A value with line ends in it**')" 2>/dev/null)
check "line ends from a script" "$got" "$(said '^gives `\(.*\)`\.$')"
check "line ends from a script as the README names it" "$got" "[24/12/26 09:05 AM] job disk 42% used checked"

# The ISO time stamp.
got=$(run "$at" "$root/home" "$(block '`TZ=UTC0`, and the `Z`')")
check "ISO time stamp" "$got" "$(said '^prints `\(.*\)`\.$')"
check "ISO time stamp as the README names it" "$got" "2026-12-24T09:05:07Z backup done"

# A job's own log in the home folder.
run "$at" "$root/home" "$(block "**A job's own log in your home folder**")" 2>/dev/null
check "a job's log in the home folder" "$(cat "$root/home/job.log" 2>&1)" "$(said '^The log gets `\(.*\)`\.$')"

# The Pitfalls' way to see which template a run used, where strace can
# trace here: the template in the user's folder is among the files tried.
pitfall=$(sed -n 's/^| Which template was used? | .*`\(strace [^`]*\)`.*/\1/p' "$readme" | sed 's/\\|/|/g' | moved)
if [ -z "$pitfall" ]; then
  check "the Pitfalls' strace line" "none found" "one"
elif ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "skipped: the Pitfalls' strace line (strace cannot trace here)"
else
  got=$(run "$at" "$root/home" "$pitfall")
  check "the Pitfalls' strace line shows the template used" \
    "$(tail -n 1 <<<"$got" | grep -cE "\"$root/home/.config/brasken/LOG.TPL\", O_RDONLY\|O_CLOEXEC\) = [0-9]+$")" 1
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
