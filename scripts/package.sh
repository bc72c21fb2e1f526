#!/usr/bin/env bash
# Builds the Debian package from a release build: build/release (the folder ./run.sh uses), then
# cpack -G DEB; the package lands in build/package/ and is checked with lintian, which must report
# nothing (its overrides, each with its reason, are in cmake/debian/lintian-overrides).
# usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARA_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
rm -rf build/package
mkdir -p build/package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$PWD/build/package"
rm -rf build/package/_CPack_Packages
deb=$(ls -1 build/package/*.deb)
checked=0
report=$(lintian --info --fail-on error,warning,info "$deb" 2>&1) || checked=$?
grep -v '^running with root privileges' <<<"$report" || true
if [ "$checked" -ne 0 ]; then
    echo "package: lintian reports problems with $deb" >&2
    exit 1
fi
echo "$deb"
