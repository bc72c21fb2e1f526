#!/usr/bin/env bash
# Sets everything up, builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test through ctest on Qt's offscreen platform, with a private PostgreSQL server for the
# cases on the server backend (stopped again however the run ends).
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh

build=build/test
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DPELLARA_TESTS=ON \
    -DPELLARA_SANITIZE=ON \
    -DPELLARA_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"

pg_folder=$(scripts/test-postgres.sh start)
trap 'scripts/test-postgres.sh stop "$pg_folder"' EXIT
# shellcheck source=/dev/null
source "$pg_folder/env"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --timeout 300 --parallel "$(nproc)" "$@"
