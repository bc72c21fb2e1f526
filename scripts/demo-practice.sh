#!/usr/bin/env bash
# Creates the demo practice in $PELLARA_HOME when there is none: the suite's settings (with the wellness
# index feature on), the program folder, the practice user "DEMO", logged in and holding every right the
# exam module asks for, and the practice database with the demo patients (pdbtool seed-demo; the demo
# patient is 1001).
# usage: scripts/demo-practice.sh PROGRAM_FOLDER
set -euo pipefail
# Everything made here (the home folder, the settings) is for the owner only.
umask 077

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
DWIscorecard=257
INI
fi

# The practice database at the data path (GENERAL/DataPath, default $PELLARA_HOME/data): a folder, or a
# PostgreSQL URI whose database exists (the password, if any, in PGPASSFILE or ~/.pgpass).
data=$(sed -n 's/^DataPath=//p' "$home/PELLARA.INI" | head -n 1)
data=${data:-$home/data}
shopt -s nocasematch
case "$data" in
postgresql://* | postgres://*)
    # A server database: seeded when it holds no practice yet.
    if ! checked=$("$bin/pdbtool" check "$data" 2>&1) && [[ $checked == *"no practice database"* ]]; then
        echo "demo: seeding the demo practice database on $data"
        "$bin/pdbtool" seed-demo "$data"
    fi
    ;;
*)
    if [ ! -f "$data/practice.db" ]; then
        echo "demo: seeding the demo practice database in $data"
        "$bin/pdbtool" seed-demo "$data"
    fi
    ;;
esac

# The demo user, once the database is there so that its creation and login are in the audit trail.
# It has no password: it holds every right itself and can never authorise anyone else.
if ! "$bin/plruser" list 2>/dev/null | grep -q '^DEMO\b'; then
    "$bin/plruser" add DEMO --name "Demo Clinician" --rights 49,51,58 --no-password
    "$bin/plruser" login DEMO
fi
