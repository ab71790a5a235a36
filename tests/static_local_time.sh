#!/usr/bin/env bash
# The static program's local time against the dynamic one's: the same
# template under POSIX TZ rules, zone files named by TZ, and /etc/localtime
# (swapped in a mount namespace of its own, so run as root), each pair of
# runs within one real minute. libfaketime cannot reach a static program,
# so the real clock is used.
#   tests/static_local_time.sh STATIC DYNAMIC [EMULATOR WORDS...]
# With emulator words (such as qemu-aarch64 -L /usr/aarch64-linux-gnu),
# both programs run under them.
set -uo pipefail
static=$(realpath "$1")
dynamic=$(realpath "$2")
shift 2
emulator=("$@")
work=$(mktemp -d /tmp/brasken_static_time_XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '&a &d &H:&M %%Z\n' > "$work/ZONE.TPL"
cd "$work"

passed=0
failed=0
# Runs both programs with the environment given (env words) until the two
# runs fall within one real minute; compares their entries.
compare() {
  local what=$1
  shift
  local a b attempt
  for attempt in 1 2 3; do
    local before after
    before=$(date -u +%H%M)
    a=$("$@" "${emulator[@]}" "$static" ZONE 2>/dev/null)
    b=$("$@" "${emulator[@]}" "$dynamic" ZONE 2>/dev/null)
    after=$(date -u +%H%M)
    [ "$before" = "$after" ] && break
  done
  if [ -n "$a" ] && [ "$a" = "$b" ]; then
    echo "same: $what: $a"
    passed=$((passed + 1))
  else
    echo "DIFFERENT: $what: static '$a', dynamic '$b'"
    failed=$((failed + 1))
  fi
}

for tz in UTC0 EST5EDT 'CET-1CEST,M3.5.0,M10.5.0/3' 'NST3:30NDT,M3.2.0,M11.1.0' Europe/Berlin \
  America/St_Johns :/usr/share/zoneinfo/Asia/Kolkata; do
  compare "TZ=$tz" env -i "TZ=$tz"
done

# No TZ at all: /etc/localtime rules, here made Asia/Kolkata for the
# namespace alone.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  export static dynamic
  out=$(unshare -m bash -c '
    mount --bind /usr/share/zoneinfo/Asia/Kolkata /etc/localtime || exit 1
    a=$(env -i '"${emulator[*]@Q}"' "$static" ZONE 2>/dev/null)
    b=$(env -i '"${emulator[*]@Q}"' "$dynamic" ZONE 2>/dev/null)
    printf "%s\n%s\n" "$a" "$b"')
  a=$(sed -n 1p <<<"$out")
  b=$(sed -n 2p <<<"$out")
  if [ -n "$a" ] && [ "$a" = "$b" ] && [[ "$a" == *IST ]]; then
    echo "same: /etc/localtime (Asia/Kolkata): $a"
    passed=$((passed + 1))
  else
    echo "DIFFERENT: /etc/localtime (Asia/Kolkata): static '$a', dynamic '$b'"
    failed=$((failed + 1))
  fi
else
  echo "skipped: /etc/localtime needs root and mount namespaces"
fi

echo "static local time: $passed passed, $failed failed"
[ "$failed" = 0 ]
