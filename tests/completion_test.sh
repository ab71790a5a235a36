#!/usr/bin/env bash
# The completion of the command line in one shell, from the files the build
# tree stages in its share/ (the installed layout): a table of cases, each
# in a tree of its own, the words offered compared in order. bash is asked
# as bash-completion asks it (the function called with COMP_WORDS and
# COMP_CWORD), zsh through a terminal of its own (zpty) after compinit, its
# words those the completion adds, fish with `complete -C`. In every case,
# no variable the shell had not may be left after the file is loaded and
# the word completed.
#
# The plain cases run as whoever runs the test, and need no privilege. The
# account cases (`accounts`) need root: they run in a mount namespace of the
# test's own, where /etc is an overlay with /etc/passwd and /etc/group of
# the test's own and a folder of the test's own bound over the real
# /etc/brasken, and some as other users, by setpriv. Root runs the plain
# cases in such a namespace too, with an empty /etc/brasken; anyone else
# runs them where the machine has no /etc/brasken.
# Usage: completion_test.sh bash|zsh|fish SHARE-DIR [accounts]
# (SHARE-DIR: the build tree's share/, or an installation's, /usr/share)
# (status 77, skipped: the shell is missing, or the cases cannot be had here)
set -u
shell=$1
share=$(realpath "$2")
kind=${3:-plain}
# The zsh function's folder: site-functions, or Debian's vendor-completions
# in an installed .deb.
zsh_functions=$share/zsh/site-functions
[ -e "$zsh_functions/_brasken" ] || zsh_functions=$share/zsh/vendor-completions

skip() {
  echo "skipped: $*"
  exit 77
}
command -v "$shell" >/dev/null || skip "$shell is not installed"
if [ "$shell" = zsh ] && ! zsh -fc 'zmodload zsh/zpty' 2>/dev/null; then
  skip "zsh has no zsh/zpty module to complete in a terminal of its own"
fi

# The users of the account cases: the user with a private group of its own
# name (whose id differs from the user's), and one whose primary group
# another user has too.
user=54321:54322
sharer=54323:54324

# Into a mount namespace of the test's own, where the test lays its own
# /etc/brasken (and, for the account cases, its own users).
if [ -z "${BRASKEN_COMPLETION_NAMESPACE-}" ]; then
  if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
    BRASKEN_COMPLETION_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
  fi
  [ "$kind" = plain ] || skip "the account cases need root and a mount namespace (unshare --mount)"
  [ ! -e /etc/brasken ] || skip "the machine's /etc/brasken would answer too, and only root can lay one of the test's own"
fi

umask 022
root=$(mktemp -d /tmp/brasken_completion_XXXXXX)
trap 'cd / >/dev/null 2>&1; [ -z "${BRASKEN_COMPLETION_NAMESPACE-}" ] || umount -R /etc "$root/overlay" 2>/dev/null; rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root"/{system,out,overlay}
chmod 1777 "$root/out"
# The other users must reach the completion's files: where the build tree
# is in a folder only its owner may enter, the cases complete with a copy
# of them, in the same layout, in the test's own tree.
if [ "$kind" = accounts ] && ! setpriv --reuid="${user%:*}" --regid="${user#*:}" --clear-groups \
  test -r "$share/brasken/templates.sh" 2>/dev/null; then
  mkdir -p "$root/share"
  (cd "$share" && cp -r --parents brasken bash-completion/completions/brasken zsh/*/_brasken \
    fish/vendor_completions.d/brasken.fish "$root/share")
  share=$root/share
  zsh_functions=$share/${zsh_functions#"$(realpath "$2")/"}
fi
if [ -n "${BRASKEN_COMPLETION_NAMESPACE-}" ]; then
  # An overlay over /etc, its changes in a file system of the namespace's
  # own, so that /etc/brasken can be made where the machine has none.
  if ! mount -t tmpfs tmpfs "$root/overlay" || ! mkdir "$root/overlay/upper" "$root/overlay/work" ||
    ! mount -t overlay overlay -o "lowerdir=/etc,upperdir=$root/overlay/upper,workdir=$root/overlay/work" /etc ||
    ! mkdir -p /etc/brasken || ! mount --bind "$root/system" /etc/brasken; then
    # The plain cases do without, where the machine has no /etc/brasken.
    if [ "$kind" != plain ] || [ -e /etc/brasken ]; then
      skip "no folder of the test's own could be bound over /etc/brasken"
    fi
  elif [ "$kind" = accounts ]; then
    printf '%s\n' 'passwd: files' 'group: files' 'shadow: files' 'gshadow: files' >/etc/nsswitch.conf
  fi
fi

# The tree of a case, laid afresh: the current folder, the program's folder
# (reached by a link in bin/ too), a home with its settings folder, a
# folder for XDG_CONFIG_HOME, and the system's settings folder.
#   cur/   LOG.TPL log.txt week.tpl D.TPL/ sub/{A A.TPL b.txt inner.TPL x.y.TPL D.TPL/ inner/}
#   prog/  brasken LOG.TPL WEEK.TPL Job.TPL
#   home/.config/brasken/  JOB.TPL Blog.tpl D.TPL
#   xdg/brasken/  XDG.TPL     cur/xdg/brasken/  REL.TPL
#   linked/  LINKED.TPL       /etc/brasken/  SYSTEM.TPL (the account cases')
# The account cases' users, in /etc/passwd and /etc/group (laid afresh too):
#   brasken-test 54321, group brasken-test 54322: a private group
#   sharer 54323 and bob 54325, both of group sharer 54324: a shared one
t=$root/tree
lay() {
  rm -rf "$t" "$root"/system/*
  mkdir -p "$t"/{cur/sub/inner,cur/sub/D.TPL,cur/D.TPL,cur/xdg/brasken,prog,bin,home/.config/brasken,xdg/brasken,linked}
  touch "$t"/cur/{LOG.TPL,log.txt,week.tpl} "$t"/cur/sub/{A,A.TPL,b.txt,inner.TPL,x.y.TPL} "$t/cur/xdg/brasken/REL.TPL" \
    "$t"/prog/{LOG.TPL,WEEK.TPL,Job.TPL} "$t"/home/.config/brasken/{JOB.TPL,Blog.tpl,D.TPL} \
    "$t/xdg/brasken/XDG.TPL" "$t/linked/LINKED.TPL"
  printf '#!/bin/sh\n' >"$t/prog/brasken"
  chmod 755 "$t/prog/brasken"
  ln -s ../prog/brasken "$t/bin/brasken"
  [ "$kind" = accounts ] || return 0
  touch /etc/brasken/SYSTEM.TPL
  printf '%s\n' root:x:0:0:root:/root:/bin/sh brasken-test:x:54321:54322::/nonexistent:/bin/sh \
    sharer:x:54323:54324::/nonexistent:/bin/sh bob:x:54325:54324::/nonexistent:/bin/sh >/etc/passwd
  printf '%s\n' root:x:0: brasken-test:x:54322: sharer:x:54324: >/etc/group
}

# The changes a case makes to the tree; one that cannot be made here says
# why, and the case is skipped.
# Before the program in PATH: a file of its name that may not be run, and
# a folder of its name.
path_decoys() {
  mkdir -p "$t/plain" "$t/folder/brasken"
  touch "$t/plain/brasken" "$t/plain/PLAIN.TPL"
}
# A sticky folder others may write (HOME's), or not sticky (XDG_CONFIG_HOME's).
others_write_home() { chmod o+wt "$t/home/.config/brasken"; }
others_write_xdg() { chmod o+w "$t/xdg/brasken"; }
link_home_to() {
  rm -rf "$t/home/.config/brasken"
  ln -s "../../linked" "$t/home/.config/brasken"
}
link_home_to_writable() {
  link_home_to
  chmod 777 "$t/linked"
}
# The settings folder a link to ".": its folder, sticky, written by nobody
# but its owner, then judged whole.
link_home_to_sticky() {
  rm -rf "$t/home/.config/brasken"
  ln -s . "$t/home/.config/brasken"
  touch "$t/home/.config/CONF.TPL"
  chmod 1755 "$t/home/.config"
}
acl_home() {
  setfacl -m u:12345:rwx "$t/home/.config/brasken" 2>/dev/null || { echo "setfacl cannot set an ACL here"; return 1; }
}
# ACLs that let the user itself write the settings folder and its folder:
# both read, both taken.
acl_own() {
  command -v getfacl >/dev/null || { echo "no getfacl to read an ACL here"; return 1; }
  setfacl -m "u:$(id -u):rwx" "$t/home/.config" "$t/home/.config/brasken" 2>/dev/null ||
    { echo "setfacl cannot set an ACL here"; return 1; }
}
odd_templates() {
  mkfifo "$t/home/.config/brasken/PIPE.TPL"
  ln -s /proc/version "$t/home/.config/brasken/VERSION.TPL"
  touch "$t/cur/pipe.tpl" "$t/cur/version.tpl"
  ln -s nowhere "$t/cur/JOB.TPL"
  ln -s Blog.TPL "$t/cur/Blog.TPL"
}
# chain FOLDER NAME COUNT TARGET: NAME a link to TARGET through COUNT links
# in all, each of the others a link in FOLDER to the next.
chain() {
  local at=$4 link
  for ((link = 1; link < $3; link++)); do
    ln -s "$at" "$1/$2.$link"
    at=$2.$link
  done
  ln -s "$at" "$1/$2"
}
# Links, read a level each: the program through PATH by 8, a template by 8
# (LATE8.TPL, read in time) and by 9 (LATE9.TPL, not), to JOB.TPL; in
# /etc/brasken, LATE8.TPL by 8 to SYSTEM.TPL.
read_links() {
  rm "$t/bin/brasken"
  chain "$t/bin" brasken 8 ../prog/brasken
  chain "$t/home/.config/brasken" LATE8.TPL 8 JOB.TPL
  chain "$t/home/.config/brasken" LATE9.TPL 9 JOB.TPL
}
system_links() { chain /etc/brasken LATE8.TPL 8 SYSTEM.TPL; }
# The kernel follows 40 links in a path, not 41: "a", a link to its own
# folder, beside the program and in the settings folder, with L40.TPL and
# L41.TPL leading to a file through 40 and 41 links.
many_links() {
  local a40
  a40=$(printf 'a/%.0s' {1..39})a
  ln -s . "$t/prog/a"
  ln -s . "$t/home/.config/brasken/a"
  touch "$t/home/.config/brasken/data"
  ln -s "${a40%/a}/data" "$t/home/.config/brasken/L40.TPL"
  ln -s "$a40/data" "$t/home/.config/brasken/L41.TPL"
}
# A program in a folder with a dot: zone, tried as it stands, is taken for
# Zone (so Zone.tpl is not), Yard.tpl only in any case.
dotted_program() {
  mkdir "$t/prog.d"
  cp -p "$t/prog/brasken" "$t/prog.d/brasken"
  touch "$t"/prog.d/{zone,Zone.tpl,Yard.tpl}
}
# The same, with WEEK beside the program and WEEK.TPL, which WEEK bars.
dotted_program_plain_name() {
  dotted_program
  touch "$t"/prog.d/{WEEK,WEEK.TPL}
}
home_of() { chown -R "$1" "$t/home"; }
user_home() { home_of "$user"; }
group_home() {
  home_of "$user"
  chmod 775 "$t/home/.config/brasken"
}
shared_group_home() {
  home_of "$sharer"
  chmod 775 "$t/home/.config/brasken"
}
# The user's first passwd line, of another primary group (the highest id
# there is), is the one that counts.
first_line_counts() {
  group_home
  sed -i '/^brasken-test:/i first:x:54321:4294967295::/:/bin/sh' /etc/passwd
}
# Lines that name no id of the user's (more than ten digits, past 2^32 - 1,
# a directory service's), and the user's own lines last, without a line end.
odd_account_lines() {
  group_home
  printf '%s\n' root:x:0:0:root:/root:/bin/sh long:x:00000054321:54324::/:/bin/sh \
    big:x:54321:4294967296::/:/bin/sh +brasken-test:x:54321:54324::/:/bin/sh \
    sharer:x:54323:54324::/nonexistent:/bin/sh bob:x:54325:54324::/nonexistent:/bin/sh >/etc/passwd
  printf '%s' brasken-test:x:54321:54322::/nonexistent:/bin/sh >>/etc/passwd
  printf '%s\n' root:x:0: sharer:x:54324: wide:x:00000054322:bob >/etc/group
  printf '%s' brasken-test:x:54322:brasken-test >>/etc/group
}
# Before the user's line, one of the user's id whose group id has more than
# ten digits: no line of the user's.
long_group_id() {
  group_home
  sed -i '/^brasken-test:/i long:x:54321:00000054322::/:/bin/sh' /etc/passwd
}
# Before bob's line, which shares sharer's group, one whose group is no
# number: passed over, bob's still read.
no_number_group() {
  shared_group_home
  sed -i '/^bob:/i odd:x:54326:none::/:/bin/sh' /etc/passwd
}
# The user's group under another name.
renamed_group() {
  group_home
  sed -i 's/^brasken-test:x:54322:/staff:x:54322:/' /etc/group
}

# The cases: KIND (plain, or accounts: root's) | NAME | AS (a user and
# group, or - for whoever runs the test) | CHANGE (a function above, or -) |
# ENVIRONMENT | WORDS (the command line, its last word the one completed;
# '' an empty word) | WANTED, the words offered in order. {t} stands for
# the tree.
places="LOG Job WEEK JOB Blog week"
with_system="LOG Job WEEK JOB Blog SYSTEM week"
cases=(
  "plain|the places in the lookup's order, each word once|-|-|HOME={t}/home|../prog/brasken ''|$places"
  "plain|the program through PATH, its link resolved, past what cannot run|-|path_decoys|HOME={t}/home PATH={t}/plain:{t}/folder:{t}/bin:/usr/bin:/bin|brasken ''|$places"
  "plain|another case typed|-|-|HOME={t}/home|../prog/brasken lo|LOG"
  "plain|several cases on disk|-|-|HOME={t}/home|../prog/brasken jO|Job JOB"
  "plain|a settings folder others may write ends the run|-|others_write_home|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "plain|XDG_CONFIG_HOME's folder in place of HOME's|-|-|HOME={t}/home XDG_CONFIG_HOME={t}/xdg|../prog/brasken ''|LOG Job WEEK XDG week"
  "plain|XDG_CONFIG_HOME's folder judged by the rule|-|others_write_xdg|HOME={t}/home XDG_CONFIG_HOME={t}/xdg|../prog/brasken ''|LOG Job WEEK"
  "plain|XDG_CONFIG_HOME's folder missing: HOME's not searched|-|-|HOME={t}/home XDG_CONFIG_HOME={t}/none|../prog/brasken ''|LOG Job WEEK week"
  "plain|a relative XDG_CONFIG_HOME ignored for HOME's|-|-|HOME={t}/home XDG_CONFIG_HOME=xdg|../prog/brasken ''|$places"
  "plain|a folder named D.TPL, not a template, bars D everywhere|-|-|HOME={t}/home|../prog/brasken D|"
  "plain|a settings folder that is a link, judged by where it leads|-|link_home_to|HOME={t}/home|../prog/brasken ''|LOG Job WEEK LINKED week"
  "plain|a settings folder that is a link to its sticky folder, which only its owner may write|-|link_home_to_sticky|HOME={t}/home|../prog/brasken ''|LOG Job WEEK CONF week"
  "plain|a link to a folder others may write|-|link_home_to_writable|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "plain|an ACL that lets another user write|-|acl_home|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "plain|ACLs that let the user itself write the settings folder and its folder|-|acl_own|HOME={t}/home|../prog/brasken ''|$places"
  "plain|a FIFO and a kernel's file in a settings folder end the run; here a loop of links bars its name, a link to nowhere not|-|odd_templates|HOME={t}/home|../prog/brasken ''|LOG Job WEEK JOB week"
  "plain|links read a level at a time, 8 times at most|-|read_links|HOME={t}/home PATH={t}/bin:/usr/bin:/bin|brasken ''|LOG Job WEEK JOB LATE8 Blog week"
  "plain|40 links followed, not 41|-|many_links|HOME={t}/home|../prog/brasken L4|L40"
  "plain|40 links to the program|-|many_links|HOME={t}/home|../prog/$(printf 'a/%.0s' {1..40})brasken ''|LOG Job WEEK JOB L40 Blog week"
  "plain|a program's folder with a dot: its names as they stand first|-|dotted_program|HOME={t}/home|../prog.d/brasken ''|LOG JOB Blog week Yard"
  "plain|a program's folder with a dot: a name as it stands bars its .TPL beside it|-|dotted_program_plain_name|HOME={t}/home|../prog.d/brasken W|week"
  "plain|a path from ~/: the home's folder, templates without .TPL|-|-|HOME={t}/home|../prog/brasken ~/.config/brasken/|~/.config/brasken/Blog ~/.config/brasken/D ~/.config/brasken/JOB"
  "plain|a path: folders and files, templates without .TPL|-|-|HOME={t}/home|../prog/brasken sub/|sub/A sub/D.TPL/ sub/b.txt sub/inner/ sub/inner sub/x.y.TPL"
  "plain|a later word: file names|-|-|HOME={t}/home|../prog/brasken LOG l|log.txt"
  "plain|a later word's path|-|-|HOME={t}/home|../prog/brasken LOG x sub/i|sub/inner/ sub/inner.TPL"
  "accounts|the system's folder, /etc/brasken, after HOME's|-|-|HOME={t}/home|../prog/brasken ''|$with_system"
  "accounts|a refused folder: nothing from /etc/brasken after it|-|others_write_home|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "accounts|/etc/brasken's links read a level at a time too|-|system_links|HOME={t}/home|../prog/brasken ''|LOG Job WEEK JOB Blog LATE8 SYSTEM week"
  "accounts|a user: root's /etc/brasken and the user's own folder|$user|user_home|HOME={t}/home|../prog/brasken ''|$with_system"
  "accounts|a user: a folder the user's private group may write|$user|group_home|HOME={t}/home|../prog/brasken ''|$with_system"
  "accounts|a user: a folder a shared group may write|$sharer|shared_group_home|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "accounts|a user: the first passwd line of the user's id counts|$user|first_line_counts|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "accounts|a user: lines of no id of the user's passed over, last lines read|$user|odd_account_lines|HOME={t}/home|../prog/brasken ''|$with_system"
  "accounts|a user: a passwd line whose group id has more than ten digits passed over|$user|long_group_id|HOME={t}/home|../prog/brasken ''|$with_system"
  "accounts|a user: a shared group found past a line whose group is no number|$sharer|no_number_group|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
  "accounts|a user: a group of another name is no private group|$user|renamed_group|HOME={t}/home|../prog/brasken ''|LOG Job WEEK"
)

# What each shell runs: the words offered, a line each, then a line for
# each variable left behind. bash and fish load the file from FOLDER (the
# folder they are in then) by the PATH given, and complete back in the
# case's current folder; bash looks a name without a "/" up in FOLDER only
# (sourcepath off). bash's compopt, which works only while readline
# completes, is stood in for: a folder's word must come with -o filenames,
# which keeps readline from putting a space after it.
read -r -d '' bash_driver <<'EOF'
nl=$'\n'
shopt -u sourcepath
cd "$1" || exit 1
before=$nl$(compgen -v)$nl
source "$2" || exit 1
cd - >/dev/null || exit 1
shift 2
[[ $(complete -p brasken 2>&1) == "complete -F _brasken brasken" ]] || echo "brasken is not completed by _brasken"
compopt() { [[ " $* " != *" -o filenames "* ]] || filenames=1; }
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_brasken "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
for name in "${COMPREPLY[@]}"; do
  [[ $name != */ || -n ${filenames-} ]] || echo "a space after the folder: $name"
done
for name in $(compgen -v); do
  case $before in *"$nl$name$nl"*) continue ;; esac
  case $name in nl | before | name | filenames | COMPREPLY | COMP_*) ;; *) echo "variable left: $name" ;; esac
done
EOF
read -r -d '' zsh_driver <<'EOF'
zmodload zsh/zpty || exit 1
folder=$1 out=$2
shift 2
: >$out
zpty brasken zsh -f -i
zpty -w brasken "PS1=; unsetopt AUTO_LIST BEEP; fpath=(${(q)folder} \$fpath)"
zpty -w brasken "autoload -Uz compinit && compinit -u -D"
# The words each compadd adds, written down as it adds them; a folder's
# word must come with -S '', no space after it.
zpty -w brasken "compadd() { local -a added; local word suffix=\${argv[(I)-S]}; builtin compadd -O added \"\$@\"; print -rl -- \$added >>${(q)out}; for word in \$added; do [[ \$word != */ || ( suffix -gt 0 && -z \${argv[suffix + 1]} ) ]] || print -r -- \"a space after the folder: \$word\" >>${(q)out}; done; builtin compadd \"\$@\"; }"
# The variables before the line is typed, and after its last word is
# completed, each read by a widget.
zpty -w brasken "before() { print -rl -- \${(ok)parameters} >${(q)out}.before; }; zle -N before; bindkey '^B' before"
zpty -w brasken "after() { zle complete-word; print -rl -- \${(ok)parameters} >${(q)out}.after; exit; }; zle -N after; bindkey '^T' after"
zpty -n -w brasken $'\C-b'"${(j: :)@}"$'\C-t'
while zpty -r brasken chunk; do :; done
cat $out
for name in ${(f)"$(<$out.after)"}; do
  (( ${${(f)"$(<$out.before)"}[(Ie)$name]} )) || print -r -- "variable left: $name"
done
EOF
read -r -d '' fish_driver <<'EOF'
set -l here $PWD
cd $argv[1]; or exit 1
set -l before (set -n)
source $argv[2]; or exit 1
cd $here; or exit 1
complete -C $argv[3]
for name in (set -n)
    contains -- $name $before before; or echo "variable left: $name"
end
EOF

passed=0
failed=0
skipped=0
# run NAME AS CHANGE ENVIRONMENT WORDS WANTED
run() {
  local name=$1 as=$2 change=$3 environment=${4//\{t\}/$t} want=$6 words word got reason
  read -ra words <<<"$5"
  for word in "${!words[@]}"; do
    [ "${words[word]}" != "''" ] || words[word]=
  done
  lay
  if [ "$change" != - ] && ! reason=$("$change"); then
    echo "skipped: $name ($reason)"
    skipped=$((skipped + 1))
    return
  fi
  local wrap=()
  [ "$as" = - ] || wrap=(setpriv --reuid="${as%:*}" --regid="${as#*:}" --clear-groups)
  local assignments
  read -ra assignments <<<"$environment"
  local launch=("${wrap[@]}" env -i PATH=/usr/bin:/bin TERM=xterm "${assignments[@]}")
  # The plain cases have bash and fish load the file by its name, from its
  # own folder; the account cases, by its full path.
  local file=
  case $shell in
    bash) file=$share/bash-completion/completions/brasken ;;
    fish) file=$share/fish/vendor_completions.d/brasken.fish ;;
  esac
  local from=/
  if [ "$kind" = plain ]; then
    from=${file%/*}
    file=${file##*/}
  fi
  case $shell in
    bash) got=$(cd "$t/cur" && "${launch[@]}" timeout 20 bash --norc --noprofile -c "$bash_driver" bash \
      "$from" "$file" "${words[@]}" 2>&1) ;;
    zsh) got=$(cd "$t/cur" && "${launch[@]}" timeout 20 zsh -f -c "$zsh_driver" zsh "$zsh_functions" \
      "$root/out/zsh" "${words[@]}" 2>&1) ;;
    fish) got=$(cd "$t/cur" && "${launch[@]}" timeout 20 fish -N -c "$fish_driver" "$from" "$file" "${words[*]}" 2>&1) ;;
  esac
  rm -f "$root"/out/*
  got=$(echo "$got" | tr '\n' ' ')
  got=${got% }
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED (%s): %s\n  %s\n  offered: [%s]\n  wanted:  [%s]\n' "$shell" "$name" "${words[*]}" "$got" "$want"
  fi
}

for row in "${cases[@]}"; do
  IFS='|' read -r case_kind name as change environment words want <<<"$row"
  [ "$case_kind" != "$kind" ] || run "$name" "$as" "$change" "$environment" "$words" "$want"
done

echo "$shell, $kind cases: $passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
