#!/usr/bin/env bash
# make_release.sh SOURCE MAIN_BUILD OUT VERSION BUILD_TYPE: builds the desktop program again as release
# VERSION in OUT/build (incrementally after the first time) and packs its program folder into
# OUT/release.zip, the way a Linux release is shipped. The release build reuses the main build's
# development key pair and test authority, so both versions trust the same updates.
set -euo pipefail
source_dir=$1
main_build=$2
out=$3
version=$4
build_type=${5:-Debug}
tree="$out/build"

mkdir -p "$tree/dev-updates"
cp -p "$main_build"/dev-updates/minisign.pub "$main_build"/dev-updates/minisign.key \
  "$main_build"/dev-updates/ca.pem "$main_build"/dev-updates/server.pem "$main_build"/dev-updates/server.key \
  "$tree/dev-updates/"

log="$out/build.log"
if ! { cmake -S "$source_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DPORVIK_VERSION="$version" \
         -DPORVIK_DEV_UPDATES=ON -DPORVIK_BUILD_TESTS=OFF -DPORVIK_BUILD_BENCH=OFF &&
       cmake --build "$tree" --target velmora-porvik -- -j2; } >"$log" 2>&1; then
  tail -n 60 "$log"
  exit 1
fi

rm -f "$out/release.zip"
(cd "$tree/bin" && zip -q -X "$out/release.zip" velmora-porvik)
echo "release $version: $out/release.zip"
