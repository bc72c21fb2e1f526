#!/usr/bin/env bash
# The layout check itself, on a scratch tree: a tree that matches passes, a file that differs fails and
# is named, --fix lays it out, build folders are left out, and a tree without .clang-format or without
# sources is an error.
set -uo pipefail
script=$1
style=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

expect() { # expected-status description command...
    local want=$1 what=$2
    shift 2
    "$@" >"$scratch/out" 2>&1
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $what: exit $got, expected $want"
        sed 's/^/    /' "$scratch/out"
        failures=$((failures + 1))
    fi
}
expect_output() { # pattern description
    if ! grep -q -- "$1" "$scratch/out"; then
        echo "FAIL: $2: output lacks '$1'"
        sed 's/^/    /' "$scratch/out"
        failures=$((failures + 1))
    fi
}

tree=$scratch/tree
mkdir -p "$tree/src" "$tree/build/test" "$tree/build-release"
cp "$style" "$tree/.clang-format"
printf 'int answer()\n{\n    return 42;\n}\n' >"$tree/src/good.cpp"
expect 0 "a tree that matches" bash "$script" "$tree"
expect_output "1 files match" "a tree that matches"

# Build folders hold generated code nobody lays out by hand.
printf 'int  generated( ){return 1;}\n' >"$tree/build/test/moc_x.cpp"
printf 'int  generated( ){return 1;}\n' >"$tree/build-release/moc_y.cpp"
expect 0 "build folders left out" bash "$script" "$tree"

printf 'int  bad( ){return 1;}\n' >"$tree/src/bad.h"
expect 1 "a file that differs" bash "$script" "$tree"
expect_output "src/bad.h" "the differing file named"
expect_output "1 of 2 files differ" "the count of differing files"

expect 1 "--fix rewrites and says so" bash "$script" --fix "$tree"
expect_output "rewrote 1 files: src/bad.h" "--fix names what it rewrote"
expect 0 "after --fix" bash "$script" "$tree"
if ! grep -q '^int bad()$' "$tree/src/bad.h"; then
    echo "FAIL: --fix did not lay out src/bad.h:"
    sed 's/^/    /' "$tree/src/bad.h"
    failures=$((failures + 1))
fi

empty=$scratch/empty
mkdir -p "$empty"
cp "$style" "$empty/.clang-format"
expect 2 "a tree with nothing to check" bash "$script" "$empty"
expect_output "no C or C++ files" "the empty tree named"

rm "$tree/.clang-format"
expect 2 "a tree without .clang-format" bash "$script" "$tree"
expect_output "has no .clang-format" "the missing style named"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "all checks passed"
