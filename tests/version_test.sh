#!/usr/bin/env bash
# The versions artifacts bear, told by cmake/version.cmake from the commits
# of a repository of the test's own: a release commit bears its version,
# every later one the snapshot version VERSION+gitN.ID, which dpkg and rpm
# sort after the release and the earlier snapshots and before the next
# release; a clone without the history back to the release, a heading
# that names another version than project(), a version released twice and
# a project() version without a heading of its own are refused, each with
# its reason.
# Usage: version_test.sh SOURCE (the source tree, for cmake/version.cmake)
set -u
script=$(realpath "$1")/cmake/version.cmake
git --version >/dev/null 2>&1 || { echo "skipped: no git to run"; exit 77; }
root=$(mktemp -d /tmp/brasken_version_XXXXXX)
trap 'rm -rf "$root"' EXIT
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
export GIT_CONFIG_NOSYSTEM=1 HOME=$root
repo=$root/repo
git init -q "$repo"

passed=0
failed=0
check() { # check WHAT GOT WANT
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1: [$2], wanted [$3]"; fi
}
# commit VERSION HEADING: a commit whose project() names VERSION and whose
# CHANGELOG.md's top heading is HEADING; prints its first 12 hex digits.
commit() {
  printf 'project(brasken VERSION %s LANGUAGES CXX)\n' "$1" >"$repo/CMakeLists.txt"
  printf '# Changes\n\n## %s\n\n- a change\n' "$2" >"$repo/CHANGELOG.md"
  git -C "$repo" add -A && git -C "$repo" commit -q --allow-empty -m "$1 $2"
  git -C "$repo" rev-parse HEAD | cut -c1-12
}
# version [CLONE]: what cmake/version.cmake tells of CLONE's HEAD (the test
# repository's by default), or "refused: " and the first line of why.
version() {
  local out
  if out=$(cmake -DSOURCE="${1:-$repo}" -DCOMMIT=HEAD -P "$script" 2>&1); then
    echo "$out"
  else
    echo "refused: $(tr -s ' \n' ' ' <<<"$out" | sed 's/^.*CMake Error at [^:]*:[0-9]* (message): //; s/ *$//')"
  fi
}

commit 1.0 Unreleased >/dev/null
check "before any release" "$(version)" 'refused: no commit brings the heading "## 1.0" to the top of CHANGELOG.md'
commit 1.0 "1.0 (2026-12-22)" >/dev/null
check "the release's commit" "$(version)" 1.0
id=$(commit 1.0 "1.0 (2026-12-22)")
first=1.0+git1.$id
check "a commit after it" "$(version)" "$first"
id=$(commit 1.0 Unreleased)
second=1.0+git2.$id
check "Unreleased on top" "$(version)" "$second"
check "the snapshot's id is 12 hex digits" "${second##*.}" "$(git -C "$repo" rev-parse HEAD | cut -c1-12)"
git clone -q --depth 1 "file://$repo" "$root/shallow"
check "a shallow clone" "$(version "$root/shallow")" \
  "refused: this clone lacks the history back to release 1.0: git fetch --unshallow, or clone it whole"
commit 1.1 Unreleased >/dev/null
check "project() ahead of the last release" "$(version)" \
  "refused: the last release is 1.0, project() names 1.1, which has no heading of its own on top of CHANGELOG.md"
commit 1.1 "1.2 (2027-01-01)" >/dev/null
check "a heading of another version" "$(version)" \
  "refused: CHANGELOG.md's top heading names 1.2, project() names 1.1: a release's heading and project() name one version"
commit 1.1 "1.1 (2027-01-02)" >/dev/null
check "the next release" "$(version)" 1.1
commit 1.1 Unreleased >/dev/null
commit 1.1 "1.1 (2027-01-03)" >/dev/null
check "a release made twice" "$(version)" "refused: release 1.1 was made before, at $(git -C "$repo" rev-parse HEAD~2): a new release takes a new version"

# The order dpkg and rpm give them: each before the next.
order=(1.0 "$first" "$second" 1.0+git10.000000000000 1.1)
for i in 0 1 2 3; do
  a=${order[$i]} b=${order[$((i + 1))]}
  if command -v dpkg >/dev/null; then
    dpkg --compare-versions "$a" lt "$b"
    check "dpkg: $a before $b" $? 0
  fi
  if command -v rpm >/dev/null; then
    check "rpm: $a before $b" "$(rpm --eval "%{lua: print(rpm.vercmp('$a', '$b'))}" 2>/dev/null)" -1
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
