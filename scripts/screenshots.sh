#!/usr/bin/env bash
# Takes the pictures of the module on a fresh demo practice into doc/screenshots/: the exam form's eight
# pages (exam-page-N-<caption>.png), the first page at 200 % zoom, the help window, the condition codes
# dialog, the notes editor and the calendar. Builds what it needs in build/shots; runs under xvfb-run when
# it is installed, else on Qt's offscreen platform.
# usage: scripts/screenshots.sh [DAYS_AGO]   (which of the demo patient's exams; default the scored one)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build/shots
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARA_TESTS=ON -DPELLARA_SANITIZE=OFF \
    -DPELLARA_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target exam_form_shots notes_editor_shots calendar_screenshot \
    pdbtool plruser
bin=$PWD/$build/bin

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export PELLARA_HOME=$home
scripts/demo-practice.sh "$bin"

out=$PWD/doc/screenshots
run() {
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1920x1200x24" "$@"
    else
        QT_QPA_PLATFORM=offscreen "$@"
    fi
}
run "$bin/exam_form_shots" "$out" "$@"
run "$bin/notes_editor_shots" "$home" "$out"
run "$bin/calendar_screenshot" "$out/calendar.png" 2024 2 14
