#!/usr/bin/env bash
# The bash completion of the command line, sourced as bash-completion
# sources it: the completion function called with COMP_WORDS and
# COMP_CWORD set, in a table, its offers compared as sorted lists. The
# system's settings folder is one of the test's own.
# Usage: completion_test.sh SCRIPT
set -u
script=$(realpath "$1")
root=$(mktemp -d /tmp/brasken_completion_XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{cur/sub/inner,prog,home/.config/brasken,etc,bin}
cd "$root/cur" || exit 1
touch LOG.TPL log.txt Week.tpl sub/A.TPL sub/b.txt "$root/prog/WEEK.TPL" "$root/prog/LOG.TPL" \
  "$root/home/.config/brasken/JOB.TPL" "$root/etc/SYSTEM.TPL"
printf '#!/bin/sh\n' >"$root/prog/brasken"
chmod 755 "$root/prog/brasken" "$root/home/.config/brasken" "$root/etc"
ln -s ../prog/brasken "$root/bin/brasken"
# shellcheck source=/dev/null
source "$script" || exit 1
_brasken_system_folder=$root/etc

passed=0
failed=0
# offers WANT WORDS...: the last of WORDS is the one completed; WANT its
# offers, sorted, separated by spaces.
offers() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _brasken
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: ${COMP_WORDS[*]}: offered [$got], wanted [$want]"
  fi
}

export HOME=$root/home
unset XDG_CONFIG_HOME
offers "JOB LOG SYSTEM WEEK Week" ../prog/brasken ""
offers "WEEK Week" ../prog/brasken W
offers "LOG" ../prog/brasken L
offers "sub/A sub/b.txt sub/inner" ../prog/brasken sub/
offers "log.txt" ../prog/brasken LOG l
offers "LOG.TPL" ../prog/brasken LOG lo "" LO
# The program's folder as the shell finds it, through PATH, a link resolved.
PATH=$root/bin:$PATH offers "JOB LOG SYSTEM WEEK Week" brasken ""
# A settings folder others can change is not offered, nor is one of
# XDG_CONFIG_HOME's place when HOME's is there.
chmod 777 "$root/home/.config/brasken"
offers "LOG SYSTEM WEEK Week" ../prog/brasken ""
chmod 755 "$root/home/.config/brasken"
XDG_CONFIG_HOME=$root/nowhere offers "LOG SYSTEM WEEK Week" ../prog/brasken ""

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
