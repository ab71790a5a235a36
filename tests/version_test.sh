#!/usr/bin/env bash
# The versions artifacts bear, told by cmake/version.cmake from the commits
# of a repository of the test's own: a release commit bears its version,
# every later one the snapshot version VERSION+gitN.ID, which dpkg and rpm
# sort after the release and the earlier snapshots and before the next
# release; a clone without the history back to the release, a heading
# that names another version than project(), a version released twice and
# a project() version without a heading of its own are refused, each with
# its reason. The source tarball's script names its tarball so and puts
# the version in it.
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

# The source tarball of a snapshot, made by the tree's own script in a
# repository of the test's own: named by the snapshot, the same bytes from
# a second run, with VERSION and the snapshot's Debian changelog entry and
# RPM version; the tarball an earlier commit left in the folder is
# removed, and a shallow clone makes none.
source_dir=$(dirname "$script")/..
mkdir -p "$repo/packaging/debian" "$repo/packaging/rpm" "$repo/cmake"
cp "$source_dir/packaging/source-tarball.sh" "$repo/packaging/"
cp "$script" "$repo/cmake/"
cp "$source_dir/packaging/debian/control" "$source_dir/packaging/debian/changelog" "$repo/packaging/debian/"
cp "$source_dir/packaging/rpm/brasken.spec" "$repo/packaging/rpm/"
id=$(commit 1.1 Unreleased)
snapshot=1.1+git1.$id
earlier=$root/out/brasken-1.1+git2.000000000000.tar.gz
mkdir -p "$root/out" && touch "$earlier" "$earlier.sha256" "$root/out/other.tar.gz"
mkdir "$root/scratch"
made=$(umask 077 && TMPDIR=$root/scratch "$repo/packaging/source-tarball.sh" "$root/out" 2>&1)
check "nothing left in TMPDIR" "$(ls -A "$root/scratch")" ""
check "the snapshot's tarball" "$made" "$root/out/brasken-$snapshot.tar.gz"
check "what the folder holds" "$(cd "$root/out" && ls)" \
  "brasken-$snapshot.tar.gz"$'\n'"brasken-$snapshot.tar.gz.sha256"$'\n'other.tar.gz
cp "$made" "$root/first.tar.gz"
"$repo/packaging/source-tarball.sh" "$root/out" >/dev/null 2>&1
cmp -s "$made" "$root/first.tar.gz"
check "made twice, the same bytes" $? 0
top=brasken-$snapshot
check "its VERSION" "$(tar -xzOf "$made" "$top/VERSION" 2>&1)" "$snapshot"
check "its Debian changelog's top entry" "$(tar -xzOf "$made" "$top/packaging/debian/changelog" 2>&1 | head -n 1)" \
  "brasken ($snapshot-1) unstable; urgency=medium"
check "its RPM version" "$(tar -xzOf "$made" "$top/packaging/rpm/brasken.spec" 2>&1 | sed -n 's/^Version: *//p')" \
  "$snapshot"
check "one entry a file" "$(tar -tzf "$made" | sort | uniq -d)" ""
check "folders 755, files 644 or 755, whatever the umask" \
  "$(tar -tvzf "$made" | awk '{ print $1 }' | sort -u | tr '\n' ' ')" "-rw-r--r-- -rwxr-xr-x drwxr-xr-x "
rm -rf "$root/shallow" && git clone -q --depth 1 "file://$repo" "$root/shallow"
"$root/shallow/packaging/source-tarball.sh" "$root/from-shallow" >/dev/null 2>&1
check "a shallow clone's status" $? 1
check "a shallow clone's tarball" "$(ls "$root/from-shallow" 2>/dev/null)" ""

commit 1.1 Unreleased >/dev/null
commit 1.1 "1.1 (2027-01-03)" >/dev/null
check "a release made twice" "$(version)" "refused: release 1.1 was made before, at $(git -C "$repo" rev-parse HEAD~3): a new release takes a new version"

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
