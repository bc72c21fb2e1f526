#!/usr/bin/env bash
# Takes the pictures of the exam form's eight pages on a fresh demo practice into doc/screenshots/
# (exam-page-N-<caption>.png). Builds what it needs in build/shots; runs under xvfb-run when it is
# installed, else on Qt's offscreen platform.
# usage: scripts/screenshots.sh [DAYS_AGO]   (which of the demo patient's exams; default the scored one)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build/shots
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARA_TESTS=ON -DPELLARA_SANITIZE=OFF \
    -DPELLARA_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target exam_form_shots pdbtool plruser
bin=$PWD/$build/bin

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export PELLARA_HOME=$home
scripts/demo-practice.sh "$bin"

out=$PWD/doc/screenshots
if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "$bin/exam_form_shots" "$out" "$@"
else
    QT_QPA_PLATFORM=offscreen "$bin/exam_form_shots" "$out" "$@"
fi
