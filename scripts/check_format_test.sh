#!/usr/bin/env bash
# check_format.sh on a small git repository made here: which files it checks
# (changed since the listed commit, uncommitted, or all), what it reports,
# and the line it gives without clang-format.
# Usage: check_format_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
check=$source_dir/scripts/check_format.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_format_test: $*" >&2; exit 1; }
git_in() { git -C "$work/repo" -c user.name=test -c user.email=test@example.invalid "$@"; }

# Runs the check on the repository; sets status and output.
run() {
  set +e
  output=$("$@" 2>&1)
  status=$?
  set -e
}
expect() {  # STATUS TEXT-THAT-MUST-APPEAR [TEXT-THAT-MUST-NOT]
  [ "$status" = "$1" ] || fail "exit $status, expected $1; output: $output"
  grep -qF -- "$2" <<<"$output" || fail "no \"$2\" in: $output"
  if [ -n "${3:-}" ] && grep -qF -- "$3" <<<"$output"; then fail "\"$3\" in: $output"; fi
}

mkdir "$work/repo"
cp "$source_dir/.clang-format" "$work/repo/"
printf 'int Old( int a ){return a;}\n' >"$work/repo/old.cpp"       # mis-formatted, never touched
printf 'int Kept(int a) { return a; }\n' >"$work/repo/kept.cpp"
printf '# formatting commits\n' >"$work/repo/.git-blame-ignore-revs"
git_in init -q
git_in add -A
git_in commit -qm start

run "$check" --skip-until-formatted "$work/repo"
expect 77 "lists no tree-wide formatting commit yet"
run "$check" "$work/repo"
expect 1 "old.cpp is not formatted" "kept.cpp"

printf 'int Kept(int a) { return a + 1; }\n' >"$work/repo/kept.cpp"
git_in commit -qam formatted
formatted=$(git_in rev-parse HEAD)
printf '# formatting commits\n%s\n' "$formatted" >"$work/repo/.git-blame-ignore-revs"
git_in commit -qam "list the formatting commit"
run "$check" --skip-until-formatted "$work/repo"
expect 0 "all formatted" "old.cpp"

# Changed after the commit and mis-formatted: committed, then only in the work tree.
printf 'int Late( int a ){return a;}\n' >"$work/repo/late.h"
git_in add late.h
git_in commit -qm late
run "$check" "$work/repo"
expect 1 "late.h is not formatted" "old.cpp"
git_in rm -q late.h
git_in commit -qm "no late"
printf 'int Kept(int a) {return a;}\n' >"$work/repo/kept.cpp"
run "$check" "$work/repo"
expect 1 "kept.cpp is not formatted" "old.cpp"
git_in checkout -q kept.cpp
printf 'int  New();\n' >"$work/repo/new.h"
run "$check" "$work/repo"
expect 1 "new.h is not formatted" "old.cpp"
rm "$work/repo/new.h"

# A listed commit that the history lacks, and no git at all: every file.
printf '%s\n' 0123456789abcdef0123456789abcdef01234567 >>"$work/repo/.git-blame-ignore-revs"
run "$check" "$work/repo"
expect 1 "is not in the history: checking every tracked C++ file"
expect 1 "old.cpp is not formatted"
rm -rf "$work/repo/.git"
run "$check" "$work/repo"
expect 1 "not a git checkout"
expect 1 "old.cpp is not formatted" "kept.cpp"

run env CLANG_FORMAT=no-such-clang-format "$check" "$work/repo"
expect 1 "install Debian's clang-format package"
echo "check_format_test: passed"
