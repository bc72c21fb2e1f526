#!/usr/bin/env bash
# Builds the release configuration that scripts/package.sh packs (optimised, hardened, no tests) in its
# own folder and runs the package round trip on it with lintian failing on anything at all. The
# folder is kept between runs, so a later run only rebuilds what changed.
# usage: release_package.sh SOURCE_FOLDER BUILD_FOLDER GENERATOR CXX_COMPILER
set -euo pipefail

source_dir=$1
build=$2
generator=$3
compiler=$4
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4

cmake -S "$source_dir" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DPELLARA_TESTS=OFF \
    -DCMAKE_CXX_COMPILER="$compiler" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; echo "release_package: configuring failed" >&2; exit 1; }
cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
    { tail -n 50 "$build.build.log" >&2; echo "release_package: building failed" >&2; exit 1; }
exec bash "$(dirname "$0")/package_roundtrip.sh" --release "$build"
