#!/usr/bin/env bash
# Creates the demo practice in $PELLARA_HOME when there is none: the suite's settings, the program
# folder, and the practice user "DEMO", logged in and holding every right the exam module asks for.
# usage: scripts/demo-practice.sh PROGRAM_FOLDER
set -euo pipefail

bin=$1
home=${PELLARA_HOME:?PELLARA_HOME must be set}
mkdir -p "$home"

if [ ! -f "$home/PELLARA.INI" ]; then
    echo "demo: creating the demo practice in $home"
    cat > "$home/PELLARA.INI" <<INI
[GENERAL]
ExePath=$bin
[PLCTREEM]
RETRY=10
PAUSE=0
[CLINICALRECORD]
StartupMode=0
INI
fi

# The demo user has no password: it holds every right itself and can never authorise anyone else.
if ! "$bin/plruser" list 2>/dev/null | grep -q '^DEMO\b'; then
    "$bin/plruser" add DEMO --name "Demo Clinician" --rights 49,51,58 --no-password
    "$bin/plruser" login DEMO
fi
