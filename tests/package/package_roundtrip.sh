#!/usr/bin/env bash
# Packages the given build folder as it is (cpack -G DEB, no second build), checks the package with
# lintian and its control fields, installs it with dpkg into a scratch root (its own dpkg database) and
# runs the installed programs from there against a scratch practice, with nothing of the build folder
# reachable: the installed tree must find its own libraries, modules, help page, icons and manual
# pages. Then removes it and purges it again, and checks that nothing of it is left.
#
# usage: package_roundtrip.sh [--release] BUILD_FOLDER
#   --release  the folder is a release build, packed as scripts/package.sh packs it: lintian must not
#              report anything, information included (hardening, stripping). Without it (a sanitizer
#              test build: unoptimised, so not fortified) only errors and warnings fail.
set -euo pipefail

release=false
if [ "${1:-}" = --release ]; then
    release=true
    shift
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "package_roundtrip: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
}
debs=("$scratch"/out/pellara-clinical-record_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $scratch/out"
deb=${debs[0]}
package=pellara-clinical-record

# ---- The package as Debian's tools see it.

# lintian: nothing, or (for a test build) no error and no warning. Overrides carry their reason in the
# package's own overrides file.
lintian_fail_on=error,warning
$release && lintian_fail_on=error,warning,info
lintian_log=$scratch/lintian.log
if ! lintian --info --fail-on "$lintian_fail_on" "$deb" >"$lintian_log" 2>&1; then
    grep -v '^running with root privileges' "$lintian_log" >&2 || true
    fail "lintian reports problems (failing on $lintian_fail_on)"
fi
grep -v '^running with root privileges' "$lintian_log" || true

# Depends names every shared library package the programs need (dpkg-shlibdeps), the two loaded at run
# time and the interface font; nothing is recommended or suggested.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6printsupport6 libqt6network6 libqt6gui6 libqt6core6 libsqlite3-0 libc6 \
    libpq5 qt6-qpa-plugins fonts-liberation2; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed"
done
[ -z "$(dpkg-deb -f "$deb" Recommends)" ] || fail "the package recommends: $(dpkg-deb -f "$deb" Recommends)"
[ -z "$(dpkg-deb -f "$deb" Suggests)" ] || fail "the package suggests: $(dpkg-deb -f "$deb" Suggests)"

# The changelog's latest entry is this version.
version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$source_dir/cmake/debian/changelog")
[ "$changelog_version" = "$version" ] ||
    fail "the package is $version, the changelog's latest entry $changelog_version"

# No maintainer scripts (no ldconfig for a private folder, nothing to configure or clean up).
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm triggers conffiles; do
    [ ! -e "$scratch/control/$script" ] || fail "the package has a $script"
done

# On the machine that built it, apt would install this package and nothing else: every dependency is
# here, and nothing it recommends would come along.
simulated=$(apt-get install --simulate -o APT::Install-Recommends=true "$deb" 2>&1) ||
    { echo "$simulated" >&2; fail "apt-get cannot install the package"; }
installs=$(grep '^Inst ' <<<"$simulated" | cut -d' ' -f2 | tr '\n' ' ')
[ "$installs" = "$package " ] || fail "installing the package would also install: $installs"

# ---- Installed by dpkg into a scratch root with its own (empty) database.

root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/status"
dpkg_root() {
    # The scratch database knows none of the dependencies, which are checked above.
    dpkg --force-not-root --force-depends --root="$root" "$@" >>"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg $*"; }
}
state() {
    dpkg-query --admindir="$admin" -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed
}
# What is in the scratch root outside dpkg's own database.
leftovers() {
    find "$root" -mindepth 1 -path "$root/var/lib/dpkg" -prune -o -print | grep -vx -e "$root/var" -e "$root/var/lib" || true
}
dpkg_root --install "$deb"
[ "$(state)" = installed ] || fail "after dpkg --install the package is $(state)"

usr=$root/usr
for file in bin/examhost bin/pdbtool bin/plruser \
    lib/$package/libexamform.so lib/$package/libvitascore.so lib/$package/libinkpad.so \
    lib/$package/libhubcall.so lib/$package/libplr32.so lib/$package/libplrdb32.so \
    lib/$package/libpellara_platform.so \
    share/$package/help/examform.html \
    share/dbus-1/interfaces/org.pellara.ClinicalRecord.xml \
    share/icons/hicolor/scalable/apps/$package.svg \
    share/man/man1/examhost.1.gz share/man/man1/pdbtool.1.gz share/man/man1/plruser.1.gz \
    share/doc/$package/copyright share/doc/$package/changelog.Debian.gz; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for size in 16 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$package.png
    file -b "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a $size pixel PNG"
done
# Every program and library is stripped.
for binary in "$usr"/bin/* "$usr/lib/$package"/*; do
    file -b "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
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

shown_version=$(run "$usr/bin/examhost" --version) || fail "examhost --version failed"
[[ $shown_version == "examhost "[0-9]*.[0-9]*.[0-9]* ]] || fail "examhost --version said: $shown_version"
[[ $version == "$(cut -d' ' -f2 <<<"$shown_version")-"* ]] ||
    fail "examhost --version said $shown_version, the package is $version"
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
run "$usr/bin/plruser" add DEMO --name "Demo Clinician" --rights 49,51,58 --no-password >/dev/null 2>&1 ||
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

# ---- Removed, then installed again and purged: nothing is left either way.

dpkg_root --remove "$package"
[ "$(state)" = not-installed ] || fail "after dpkg --remove the package is $(state), not gone"
[ -z "$(leftovers)" ] || fail "dpkg --remove left: $(leftovers | head -n 5 | tr '\n' ' ')"
dpkg_root --install "$deb"
dpkg_root --purge "$package"
[ "$(state)" = not-installed ] || fail "after dpkg --purge the package is $(state)"
[ -z "$(leftovers)" ] || fail "dpkg --purge left: $(leftovers | head -n 5 | tr '\n' ' ')"

echo "package_roundtrip: $(basename "$deb") passes lintian (failing on $lintian_fail_on), installs, runs and purges cleanly"
