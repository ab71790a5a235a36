#!/usr/bin/env bash
# Makes the source tarball brasken-VERSION.tar.gz and its checksum
# brasken-VERSION.tar.gz.sha256 in FOLDER (build-source by default): the
# files git tracks at COMMIT (HEAD by default) under brasken-VERSION/, with
# what cmake/version.cmake tells of that commit: VERSION, the release or
# the snapshot it is (which the build then takes in place of git), and the
# Debian changelog and the RPM build file with a snapshot's version and
# entry. The archive is the same to the byte from any clone of one commit:
# git writes its entries in the order of their paths, owned by root and
# dated by the commit, the added files too, and gzip leaves out a name and
# a time of its own. Where the version cannot be told (a clone without the
# history back to the release, a heading that names another version), no
# tarball is made. Earlier commits' tarballs in FOLDER are removed.
# Usage: packaging/source-tarball.sh [FOLDER] [COMMIT]
# (FOLDER as seen from where it is called; the default, in the source tree)
set -euo pipefail
folder=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
folder=${folder:-build-source}
commit=${2:-HEAD}

added=$(mktemp -d)
trap 'rm -rf "$added"' EXIT
version=$(cmake -DSOURCE=. -DCOMMIT="$commit" -DOUT="$added" -P cmake/version.cmake)
top=brasken-$version
name=$top.tar.gz
mkdir -p "$folder"
# The folder holds the newest commit's tarball: those an earlier commit
# left there go, so that build-source/brasken-*.tar.gz names one.
for earlier in "$folder"/brasken-*.tar.gz; do
  [ "$earlier" = "$folder/$name" ] || rm -f "$earlier" "$earlier.sha256"
done
# Each added file goes under the prefix given before it; the changelog and
# the RPM build file take the place of the commit's own.
git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar \
  --prefix="$top/" --add-file="$added/VERSION" \
  --prefix="$top/packaging/debian/" --add-file="$added/changelog" \
  --prefix="$top/packaging/rpm/" --add-file="$added/brasken.spec" \
  --prefix="$top/" "$commit" -- . ':(exclude)packaging/debian/changelog' ':(exclude)packaging/rpm/brasken.spec' |
  gzip -9n >"$folder/$name"
(cd "$folder" && sha256sum "$name" >"$name.sha256")
echo "$folder/$name"
