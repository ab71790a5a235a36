#!/usr/bin/env bash
# Runs the README's recipes as written, with a fixed clock, and compares
# what they log with the output the README shows: the first line in a log
# (as root, and as a user without privileges whose umask is 002), the
# system's settings folder, the cron lines, a `%` and line ends in a value
# from a script, the ISO time stamp, a job's own log, and the strace line
# that shows which template a run used; and every example of "Finding the
# template", each in a tree of its own: the steps as rows of a table, the
# ownership rule's messages and fixes as a user without privileges. Only
# the places are moved into a folder of the test's own: the program's path,
# the shipped examples, /var/log and /home/alice; /etc/brasken, which the
# program looks in by itself, is a folder of the test's own bound over it
# in a mount namespace of the test's own, where /etc/passwd, /etc/group and
# /etc/nsswitch.conf (files only) are the test's own too: root, the user
# without privileges with its private group, and bob, another user.
# `sudo`, `hostname` and `df` are stand-ins that run the command, name the
# machine files01 and show 42% used.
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
# The user without privileges, whose group of its own name is private.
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

umask 022
root=$(mktemp -d /tmp/brasken_readme_XXXXXX)
trap 'umount -R /etc 2>/dev/null; rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root"/{etc,log,bin,home,user,empty,overlay/upper,overlay/work}
if ! mount -t overlay overlay -o "lowerdir=/etc,upperdir=$root/overlay/upper,workdir=$root/overlay/work" /etc ||
  ! mkdir -p /etc/brasken || ! mount --bind "$root/etc" /etc/brasken; then
  echo "skipped: no folder of the test's own could be bound over /etc/brasken"
  exit 77
fi
printf '%s\n' root:x:0:0:root:/root:/bin/sh "brasken-test:x:$user_id:$user_id::/nonexistent:/bin/sh" \
  bob:x:54322:54322::/nonexistent:/bin/sh >/etc/passwd
printf '%s\n' root:x:0: "brasken-test:x:$user_id:" bob:x:54322: >/etc/group
printf '%s\n' 'passwd: files' 'group: files' 'shadow: files' 'gshadow: files' >/etc/nsswitch.conf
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
  sed -e "s#/usr/bin/brasken#$program#g" -e "s#\(^\| \)brasken #\1$program #g" \
    -e "s#/usr/share/doc/brasken/examples#$root/examples#g" -e "s#/var/log/#$root/log/#g"
}
# block TEXT [PART]: the indented block of PART (the recipes where none
# is given) after the paragraph line that begins with TEXT, unindented,
# with the places moved.
block() {
  awk -v start="$1" 'found && /^    / { print substr($0, 5); shown = 1; next } shown { exit }
    index($0, start) == 1 { found = 1 }' <<<"${2-$recipes}" | moved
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

# The way to see which template a run used, the same line in the Pitfalls
# and in "Finding the template", where strace can trace here: the last
# line names the template in the user's folder, and every line before it
# is a miss or, as the README says, a look at a name with O_PATH.
section=$(sed -n '/^### Finding the template$/,/^## /p' "$readme")
pitfall=$(sed -n 's/^| Which template was used? | .*`\(strace [^`]*\)`.*/\1/p' "$readme" | sed 's/\\|/|/g' | moved)
check "the strace line, in the Pitfalls as in the lookup" "$pitfall" "$(block '**Which file was used:**' "$section")"
if [ -z "$pitfall" ]; then
  check "the Pitfalls' strace line" "none found" "one"
elif ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "skipped: the Pitfalls' strace line (strace cannot trace here)"
else
  got=$(run "$at" "$root/home" "$pitfall")
  check "the strace line shows the template used last" "$(tail -n 1 <<<"$got" | sed -nE 's/.* = [0-9]+<(.*)>$/\1/p')" \
    "$root/home/.config/brasken/LOG.TPL"
  check "the strace line: every file tried before it is a miss" "$(sed '$d' <<<"$got" | grep -v ' = -1 ' | grep -vc 'O_PATH')" 0
fi

# "Finding the template", its examples each in a tree of its own under
# $look, laid afresh for each: w the current folder, h the home, the
# program in the folder a row names, etc/ in /etc/brasken. The section's
# words that each row stands for are checked to be there first.
look=$root/look
words=$(tr '\n' ' ' <<<"$section" | tr -s ' ')
said_here() { [[ "$words" == *"$1"* ]] || check "the section says: $1" "not said" "said"; }
# lay FOLDER ENTRY...: the program in FOLDER, and each ENTRY: a folder
# where it ends in /, else a file that holds its own name.
lay() {
  local entry path
  rm -rf "${look:?}" "${root:?}"/etc/*
  mkdir -p "$look/w" "$look/h" "$look/$1" && cp "$program" "$look/$1/brasken"
  shift
  for entry in "$@"; do
    path=$look/$entry
    [[ "$entry" != etc/* ]] || path=/etc/brasken/${entry#etc/}
    mkdir -p "$(dirname "$path")"
    if [[ "$entry" == */ ]]; then mkdir -p "$path"; else echo "$entry" >"$path"; fi
  done
}
# look_run USER FOLDER COMMAND: COMMAND under sh in w, HOME h, as the user
# and group id USER (root where empty), the program in FOLDER first on the
# PATH; a run that waits 20 seconds is ended.
look_run() {
  local as=()
  [ -z "$1" ] || as=(setpriv --reuid="$1" --regid="$1" --clear-groups)
  (cd "$look/w" && timeout 20 "${as[@]}" env -i PATH="$look/$2:/usr/bin:/bin" HOME="$look/h" \
    ASAN_OPTIONS=verify_asan_link_order=0 sh -c "$3")
}
# outcome USER FOLDER COMMAND: what the run printed, or its status.
outcome() {
  local out status=0
  out=$(look_run "$@" 2>/dev/null) || status=$?
  if [ "$status" = 0 ]; then echo "$out"; else echo "status $status"; fi
}
# refusal USER FOLDER COMMAND: the path the run's message names as one that
# others can change.
refusal() {
  look_run "$@" 2>&1 >/dev/null | sed -n 's/^ *Unable to open [^:]*: \(.*\) can be changed by other users, aborting\.\.\.$/\1/p'
}

# The steps, as root: the section's words, the program's folder, the
# entries laid, the command, and the file that answers (or the status).
while IFS='|' read -r said folder entries command want; do
  said_here "$said"
  # shellcheck disable=SC2086 # the command's words
  for word in $command; do
    [[ "$word" != /* || ! -e "$word.TPL" ]] || { echo "skipped: $command (this machine has $word.TPL)"; continue 2; }
  done
  # shellcheck disable=SC2086 # the entries are words
  lay "$folder" $entries
  check "$command with $entries" "$(outcome "" "$folder" "$command")" "$want"
done <<'ROWS'
`brasken /x/LOG` looks for `/x/LOG.TPL`, then, with the program in `/usr/bin`, for `/usr/bin/x/LOG.TPL`|usr/bin|usr/bin/x/LOG.TPL|brasken /x/LOG|usr/bin/x/LOG.TPL
`../START` is looked for as `../START`, then as `../START.TPL`|usr/bin|START.TPL|brasken ../START|START.TPL
`../START` is looked for as `../START`, then as `../START.TPL`|usr/bin|START START.TPL|brasken ../START|START
and `WEEK.TPL` beside a program in `/opt/brasken-1.0` before a `week.tpl` in the current folder|opt/brasken-1.0|opt/brasken-1.0/WEEK.TPL w/week.tpl|brasken WEEK|opt/brasken-1.0/WEEK.TPL
`log` finds `LOG.TPL` or `Log.Tpl`, never a file `Log`|usr/bin|w/Log w/Log.Tpl|brasken log|w/Log.Tpl
`log` finds `LOG.TPL` or `Log.Tpl`, never a file `Log`|usr/bin|w/Log|brasken log|status 3
`sub/log` finds `sub/LOG.TPL`, never `SUB/LOG.TPL`|usr/bin|w/sub/LOG.TPL|brasken sub/log|w/sub/LOG.TPL
`sub/log` finds `sub/LOG.TPL`, never `SUB/LOG.TPL`|usr/bin|w/SUB/LOG.TPL|brasken sub/log|status 3
`LOG.TXT` and `job.v2` are taken as they stand|usr/bin|w/LOG.TXT|brasken LOG.TXT|w/LOG.TXT
`LOG.TXT` and `job.v2` are taken as they stand|usr/bin|w/job.v2.TPL|brasken job.v2|status 3
Of several matches, those of step 1 come first|usr/bin|w/sub.d/job.tpl w/sub.d/JOB|brasken sub.d/job|w/sub.d/JOB
(`LOG.TPL` before `Log.Tpl`)|usr/bin|w/Log.Tpl w/LOG.TPL|brasken log|w/LOG.TPL
So a template in a settings folder is taken before another case of its name in the current folder or the program's|usr/bin|w/log.tpl usr/bin/Log.tpl h/.config/brasken/LOG.TPL|brasken LOG|h/.config/brasken/LOG.TPL
then on Linux that name in any case of the letters a to z|usr/bin|w/Log.tpl h/.config/brasken/log.tpl|brasken LOG|h/.config/brasken/log.tpl
(`LOG`, not `./LOG`|usr/bin|h/.config/brasken/LOG.TPL etc/LOG.TPL|brasken ./LOG|status 3
(`LOG`, not `./LOG`, `sub/LOG` or `/srv/LOG`|usr/bin|h/.config/brasken/sub/LOG.TPL etc/sub/LOG.TPL|brasken sub/LOG|status 3
(`LOG`, not `./LOG`, `sub/LOG` or `/srv/LOG`|usr/bin|h/.config/brasken/srv/LOG.TPL etc/srv/LOG.TPL|brasken /srv/LOG|status 3
even where that folder is missing: `~/.config/brasken` is not searched then|usr/bin|h/.config/brasken/LOG.TPL etc/LOG.TPL|XDG_CONFIG_HOME=$HOME/xdg brasken LOG|etc/LOG.TPL
A settings folder that is not there, or a file in its place, is passed by|usr/bin|h/.config/brasken etc/LOG.TPL|brasken LOG|etc/LOG.TPL
no later step looks there, and no settings folder is searched|usr/bin|w/LOG.TPL/ w/log.tpl h/.config/brasken/LOG.TPL|brasken LOG|status 3
the other place is still tried|usr/bin|w/LOG.TPL/ usr/bin/log.tpl|brasken LOG|usr/bin/log.tpl
In a settings folder it ends the run with status 3|usr/bin|h/.config/brasken/LOG.TPL/ etc/LOG.TPL|brasken LOG|status 3
In step 4 a match that does not open is passed over|usr/bin|w/LOG.tpl/ w/Log.tpl|brasken log|w/Log.tpl
ROWS

# The ownership rule, as the user without privileges in a home of its own.
# The fixes: the section's blocks, /home/alice standing for that home.
fixes=$(sed -n 's/^    //p' <<<"$section" | sed "s#/home/alice#$look/h#g")
mine() { chown -R "$1:$1" "$look/h"; }
# Each row lets others write the settings folder's parent in one way: the
# run names it as the section shows, and the section's fix mends it.
while IFS='|' read -r damage fix; do
  lay usr/bin h/.config/brasken/LOG.TPL && mine "$user_id"
  if ! (cd "$look" && $damage) 2>/dev/null; then
    echo "skipped: $damage, then $fix (not here: ${damage%% *} is missing, or the file system has no ACLs)"
    continue
  fi
  check "$damage: the message" "$(look_run "$user_id" usr/bin 'brasken LOG' 2>&1 >/dev/null | sed -n 's/^ *Unable/Unable/p')" \
    "$(grep '^Unable to open LOG: .* can be changed by other users' <<<"$fixes")"
  check "$damage, then $fix: the section gives the fix once" "$(grep -c "^$fix " <<<"$fixes")" 1
  fixed=$(grep "^$fix " <<<"$fixes")
  look_run "$user_id" usr/bin "$fixed"
  check "$damage, then $fixed" "$(outcome "$user_id" usr/bin 'brasken LOG')" h/.config/brasken/LOG.TPL
done <<'ROWS'
chmod o+w h/.config|chmod go-w
setfacl -m u:bob:rwx h/.config|setfacl -x u:bob
setfacl -m g:bob:rwx h/.config|setfacl -b
ROWS

# A user that /etc/passwd does not list, its group write as a umask of
# 002 leaves it: each folder and file named in turn, each mended by
# chmod g-w, and then the template is used.
said_here '`chmod g-w` on what is named mends it'
lay usr/bin h/.config/brasken/LOG.TPL && chmod -R g+w "$look/h/.config" && mine 54323
named=
for _ in 1 2 3 4; do
  path=$(refusal 54323 usr/bin 'brasken LOG')
  [ -n "$path" ] || break
  named="$named ${path#"$look"/}"
  look_run 54323 usr/bin "chmod g-w $path"
done
check "a user only a directory service knows: what is named" "$named" " h/.config h/.config/brasken h/.config/brasken/LOG.TPL"
check "a user only a directory service knows, mended" "$(outcome 54323 usr/bin 'brasken LOG')" h/.config/brasken/LOG.TPL

# In a user namespace where root is not mapped, / is nobody's and refused;
# the template named by its path is used.
said_here 'name the template by its path there, `brasken ~/.config/brasken/LOG`'
lay usr/bin h/.config/brasken/LOG.TPL && mine "$user_id"
if ! look_run "$user_id" usr/bin 'unshare --user --map-root-user true' 2>/dev/null; then
  echo "skipped: a user namespace without root (a user without privileges can make none here)"
else
  check "a user namespace without root: what is named" "$(refusal "$user_id" usr/bin 'unshare --user --map-root-user brasken LOG')" /
  check "a user namespace without root: the template by its path" \
    "$(outcome "$user_id" usr/bin 'unshare --user --map-root-user brasken ~/.config/brasken/LOG')" h/.config/brasken/LOG.TPL
fi

# A link to a file of the user's own, made by the section's line, is used.
link=$(grep -o '`ln -s [^`]*`' <<<"$words" | tr -d '`')
lay usr/bin h/dotfiles/LOG.TPL h/.config/brasken/ && mine "$user_id"
look_run "$user_id" usr/bin "$link"
check "a link to a file of the user's ($link)" "$(outcome "$user_id" usr/bin 'brasken LOG')" h/dotfiles/LOG.TPL

# A FIFO in a settings folder: status 3 and the section's message, with
# nobody at its other end; one found as typed is read.
lay usr/bin h/.config/brasken/ && mkfifo "$look/h/.config/brasken/LOG.TPL" && mine "$user_id"
got=$(look_run "$user_id" usr/bin 'brasken LOG' 2>&1 >/dev/null)
check "a FIFO in a settings folder: the status" "$?" 3
check "a FIFO in a settings folder: the message" "$(sed -n 's/^ *Unable/Unable/p' <<<"$got")" \
  "$(sed -n 's/.*"\(Unable to open LOG: [^"]* is not a regular file, aborting\.\.\.\)".*/\1/p' <<<"$words" | sed "s#/home/alice#$look/h#g")"
said_here 'or one found as typed or beside the program, is read as it is, a named pipe too'
mkfifo "$look/w/LIVE.TPL"
timeout 20 sh -c 'echo w/LIVE.TPL >"$0"' "$look/w/LIVE.TPL" &
check "a named pipe found as typed" "$(outcome "$user_id" usr/bin 'brasken LIVE')" w/LIVE.TPL
wait

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
