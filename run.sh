#!/usr/bin/env bash
# Sets everything up and runs the exam module on the demo practice, as the suite's chart would.
# usage: ./run.sh [PATIENT [DAY]]   (default: the demo patient, today)
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARA_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
bin=$PWD/$build/bin

export PELLARA_HOME=${PELLARA_HOME:-$HOME/.local/share/pellara}
scripts/demo-practice.sh "$bin"

# The suite's day number: day 1 is 1 March 1700.
today=$(( ($(date -u -d "$(date +%F)" +%s) - $(date -u -d 1700-03-01 +%s)) / 86400 + 1 ))
patient=${1:-1001}
day=${2:-$today}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: no display found; running on Qt's offscreen platform (windows are not visible)"
    export QT_QPA_PLATFORM=offscreen
fi

echo "run: examhost $patient $day (PELLARA_HOME=$PELLARA_HOME)"
exec "$bin/examhost" "$patient" "$day"
