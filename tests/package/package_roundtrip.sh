#!/usr/bin/env bash
# Packages the given build folder as it is (cpack -G DEB, no second build), unpacks the package into a
# scratch root with dpkg-deb -x and runs the installed programs from there against a scratch practice,
# with nothing of the build folder reachable: the installed tree must find its own libraries, modules,
# help page, icons and manual pages.
# usage: package_roundtrip.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "package_roundtrip: $*" >&2
    exit 1
}

# zstd packs the (large, unstripped) test build quickly; the release package keeps the default.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=zstd >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
}
debs=("$scratch"/out/pellara-clinical-record_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $scratch/out"
deb=${debs[0]}

# Depends names every shared library package the programs need.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6printsupport6 libqt6network6 libqt6gui6 libqt6core6 libpq5 libsqlite3-0 libc6; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for file in bin/examhost bin/pdbtool bin/plruser \
    lib/pellara-clinical-record/libexamform.so lib/pellara-clinical-record/libvitascore.so \
    lib/pellara-clinical-record/libinkpad.so lib/pellara-clinical-record/libhubcall.so \
    lib/pellara-clinical-record/libplr32.so lib/pellara-clinical-record/libplrdb32.so \
    lib/pellara-clinical-record/libpellara_platform.so \
    share/pellara-clinical-record/help/examform.html \
    share/dbus-1/interfaces/org.pellara.ClinicalRecord.xml \
    share/icons/hicolor/scalable/apps/pellara-clinical-record.svg \
    share/man/man1/examhost.1.gz share/man/man1/pdbtool.1.gz share/man/man1/plruser.1.gz; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for size in 16 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/pellara-clinical-record.png
    file -b "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a $size pixel PNG"
done

# Nothing installed points back into the build folder, and the libraries the program loads by name
# are not beside the programs.
if grep -rlF "$build/bin" "$usr/bin" "$usr/lib" >/dev/null; then
    fail "an installed file names the build folder: $(grep -rlF "$build/bin" "$usr/bin" "$usr/lib" | head -n 3)"
fi
[ ! -e "$usr/bin/libexamform.so" ] || fail "libexamform.so is in bin/"

# The manual pages render without warnings.
for page in examhost pdbtool plruser; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
done

# The installed programs, from the scratch root, on a scratch practice.
home=$scratch/home
mkdir -p "$home"
run() {
    env -u LD_LIBRARY_PATH PELLARA_HOME="$home" QT_QPA_PLATFORM=offscreen "$@"
}

version=$(run "$usr/bin/examhost" --version) || fail "examhost --version failed"
[[ $version == "examhost "[0-9]*.[0-9]*.[0-9]* ]] || fail "examhost --version said: $version"
help=$(run "$usr/bin/examhost" --help) || fail "examhost --help failed"
[[ $help == *"usage: examhost PATIENT DAY"* ]] || fail "examhost --help lacks the usage"
[[ $help == *"Settings file: $home/PELLARA.INI"* ]] || fail "examhost --help lacks the settings file"
[[ $help == *"Data path:     $home/data"* ]] || fail "examhost --help lacks the data path"
[ ! -e "$home/data" ] || fail "examhost --help created the data folder"

pdbhelp=$(run "$usr/bin/pdbtool" --help) || fail "pdbtool --help failed"
[[ $pdbhelp == *"usage: pdbtool COMMAND"* ]] || fail "pdbtool --help said: $pdbhelp"

run "$usr/bin/pdbtool" seed-demo "$home/data" >/dev/null || fail "pdbtool seed-demo failed"
run "$usr/bin/pdbtool" check "$home/data" >/dev/null || fail "pdbtool check failed"
cat >"$home/PELLARA.INI" <<INI
[GENERAL]
[CLINICALRECORD]
StartupMode=0
DWIscorecard=257
INI
run "$usr/bin/plruser" add DEMO --name "Demo Clinician" --rights 49,51,58 --no-password >/dev/null ||
    fail "plruser add failed"
run "$usr/bin/plruser" login DEMO >/dev/null || fail "plruser login failed"
users=$(run "$usr/bin/plruser" list) || fail "plruser list failed"
[[ $users == *DEMO* ]] || fail "plruser list said: $users"

# The exam module itself: examhost loads the exam library by name and shows the form for the demo
# patient today, then closes it again (PELLARA_EXIT_WHEN_SHOWN).
today=$(($(($(date -u -d "$(date +%F)" +%s) - $(date -u -d 1700-03-01 +%s))) / 86400 + 1))
shown=$(PELLARA_EXIT_WHEN_SHOWN=1 run timeout 60 "$usr/bin/examhost" 1001 "$today" 2>"$scratch/examhost.err") ||
    { cat "$scratch/examhost.err" >&2; fail "examhost 1001 $today failed"; }
[[ $shown == *"pellara: exam form shown"* ]] || { cat "$scratch/examhost.err" >&2; fail "the exam form was not shown: $shown"; }
echo "package_roundtrip: $(basename "$deb") installs and runs"
