#!/usr/bin/env bash
# Checks that the C++ files changed since the tree-wide formatting commit (the
# last hash in .git-blame-ignore-revs), committed or not, are as clang-format
# leaves them. Without that commit in the history (none listed yet, a shallow
# clone, no git checkout) every C++ file is checked.
# Usage: check_format.sh [--skip-until-formatted] [ROOT]
#   --skip-until-formatted: exit 77 while no formatting commit is listed.
# CLANG_FORMAT names the binary; clang-format-14, then clang-format, otherwise.
set -euo pipefail
skip_until_formatted=0
if [ "${1:-}" = --skip-until-formatted ]; then
  skip_until_formatted=1
  shift
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"
me=check_format.sh

formatter=${CLANG_FORMAT:-}
if [ -z "$formatter" ]; then
  formatter=$(command -v clang-format-14 || command -v clang-format || true)
fi
if [ -z "$formatter" ] || ! command -v "$formatter" >/dev/null; then
  echo "$me: clang-format is not installed: install Debian's clang-format package (scripts/deps.sh does)" >&2
  exit 1
fi

# The last hash listed, comments and blank lines aside.
formatted_at=""
if [ -f .git-blame-ignore-revs ]; then
  formatted_at=$(sed -e 's/#.*//' .git-blame-ignore-revs | awk 'NF { hash = $1 } END { print hash }')
fi
if [ -z "$formatted_at" ] && [ "$skip_until_formatted" = 1 ]; then
  echo "$me: skipped: .git-blame-ignore-revs lists no tree-wide formatting commit yet"
  exit 77
fi

cpp=('*.cpp' '*.h' '*.hpp' '*.cc')
list_files() {
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "$me: not a git checkout: checking every C++ file" >&2
    find . \( -name '.?*' -o -name 'build*' \) -prune -o -type f \
      \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print | sed 's|^\./||' | sort
  elif [ -n "$formatted_at" ] && git cat-file -e "$formatted_at^{commit}" 2>/dev/null; then
    # Against the work tree: commits since, staged and unstaged changes alike.
    git diff --name-only --diff-filter=d "$formatted_at" -- "${cpp[@]}"
    git ls-files --others --exclude-standard -- "${cpp[@]}"
  else
    if [ -n "$formatted_at" ]; then
      echo "$me: commit $formatted_at is not in the history: checking every tracked C++ file" >&2
    fi
    git ls-files -- "${cpp[@]}"
  fi
}

checked=0
unformatted=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    echo "$me: $file is not formatted: run $(basename "$formatter") -i $file" >&2
    unformatted=$((unformatted + 1))
  fi
done < <(list_files | sort -u)

if [ "$unformatted" -gt 0 ]; then
  echo "$me: $unformatted of $checked files are not formatted" >&2
  exit 1
fi
echo "$me: $checked files checked, all formatted"
