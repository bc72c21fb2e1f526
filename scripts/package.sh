#!/usr/bin/env bash
# Builds the Debian package from a release build: build/release (the folder ./run.sh uses), then
# cpack -G DEB; the package lands in build/package/.
# usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARA_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
mkdir -p build/package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$PWD/build/package"
rm -rf build/package/_CPack_Packages
ls -1 build/package/*.deb
