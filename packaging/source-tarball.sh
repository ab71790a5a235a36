#!/usr/bin/env bash
# Makes the source release, brasken-VERSION.tar.gz, and its checksum
# brasken-VERSION.tar.gz.sha256 in FOLDER (build-source by default): the
# files git tracks at COMMIT (HEAD by default) under brasken-VERSION/, the
# version read from project() in that commit's CMakeLists.txt. The archive
# is the same to the byte from any clone of one commit: git writes its
# entries in the order of their paths, owned by root, dated by the commit,
# and gzip leaves out a name and a time of its own.
# A commit whose CHANGELOG.md opens with "## Unreleased" is not that
# release: the tarball is made, with a warning.
# Usage: packaging/source-tarball.sh [FOLDER] [COMMIT]
# (FOLDER as seen from where it is called; the default, in the source tree)
set -euo pipefail
folder=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
folder=${folder:-build-source}
commit=${2:-HEAD}

version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(brasken VERSION \([0-9][0-9.]*\)[ )].*/\1/p')
[ -n "$version" ] || { echo "project() in $commit's CMakeLists.txt names no version" >&2; exit 1; }
name=brasken-$version.tar.gz
if git show "$commit:CHANGELOG.md" | grep -m 1 '^## ' | grep -qx '## Unreleased'; then
  echo "warning: CHANGELOG.md at $commit has unreleased changes: $name is not release $version" >&2
fi
mkdir -p "$folder"
git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="brasken-$version/" "$commit" | gzip -9n >"$folder/$name"
(cd "$folder" && sha256sum "$name" >"$name.sha256")
echo "$folder/$name"
