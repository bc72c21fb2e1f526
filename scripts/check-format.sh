#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is laid out as .clang-format says, and names each file
# that is not, with the places that differ. With --fix it rewrites those files instead.
#
#   scripts/check-format.sh [--fix] [ROOT]
#
# ROOT is the source tree (the folder holding .clang-format; this script's tree by default). Build
# folders (build*/ at the top) and .git are left out. Exits 0 when every file matches, 1 when one does
# not (or was rewritten by --fix), 2 when clang-format is missing or fails or there is nothing to check.
set -euo pipefail

fix=0
if [ "${1:-}" = "--fix" ]; then
    fix=1
    shift
fi
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi
if [ ! -f "$root/.clang-format" ]; then
    echo "check-format: $root has no .clang-format" >&2
    exit 2
fi

cd "$root"
mapfile -d '' files < <(find . -path ./.git -prune -o -path './build*' -prune -o -path './.cache' -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0 | sort -z)
files=("${files[@]#./}")
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no C or C++ files in $root" >&2
    exit 2
fi

# One clang-format over every file: its warnings name each file and place that differs.
if ! out=$(clang-format --style=file --dry-run "${files[@]}" 2>&1); then
    echo "check-format: clang-format failed:" >&2
    echo "$out" >&2
    exit 2
fi
places=$(printf '%s\n' "$out" | grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' || true)
mapfile -t differing < <(printf '%s\n' "$places" | sed -nE 's/^(.*):[0-9]+:[0-9]+: (warning|error): .*/\1/p' | awk '!seen[$0]++')

for f in "${differing[@]}"; do
    if [ "$fix" -eq 1 ]; then
        clang-format --style=file -i "$f"
    else
        # The first few places of each file, so that the message says what is wrong without drowning the log.
        printf '%s\n' "$places" | awk -v file="$f:" 'index($0, file) == 1' | head -n 5
    fi
done

if [ ${#differing[@]} -eq 0 ]; then
    echo "check-format: ${#files[@]} files match .clang-format ($(clang-format --version))"
    exit 0
fi
if [ "$fix" -eq 1 ]; then
    echo "check-format: rewrote ${#differing[@]} files: ${differing[*]}"
else
    echo "check-format: ${#differing[@]} of ${#files[@]} files differ from .clang-format: ${differing[*]}" >&2
    echo "check-format: run scripts/check-format.sh --fix to lay them out" >&2
fi
exit 1
