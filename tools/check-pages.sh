#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that manual pages fit a terminal of 80 columns, as `man` shows them
# there (MANWIDTH=80 man -l) and as mandoc does (-O width=80): no line wider
# than 80 columns, and no word, such as a tool's name, a magic, an option or
# a path, split at the end of a line by a hyphen. A line ending in a word
# that starts with "-" (an option or argument, as in "-- -DEMO-") is whole.
#
#   tools/check-pages.sh PAGE...        e.g. build/release/man/*.1
#
# Without man (Debian package man-db), groff formats the page as man would
# at 80 columns (a line length of 78). Either of the two may be missing;
# with neither, the check is skipped with status 77 (a skipped test for CTest).
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PAGE..." >&2; exit 2; }
export LC_ALL=C.UTF-8
width=80

formatters=()
if command -v man >/dev/null 2>&1; then
  formatters+=(man)
elif command -v groff >/dev/null 2>&1; then
  formatters+=(groff)
fi
command -v mandoc >/dev/null 2>&1 && formatters+=(mandoc)
if [ ${#formatters[@]} -eq 0 ]; then
  echo "check-pages: none of man (Debian package man-db), groff (groff-base) and mandoc found; nothing checked"
  exit 77
fi

# The page $2 as formatter $1 shows it at 80 columns, as plain text.
render() {
  case $1 in
    man) MANWIDTH=$width man -l "$2" 2>&1 ;;
    groff) groff -man -Tutf8 -rLL=$((width - 2))n -rLT=$((width - 2))n "$2" 2>&1 ;;
    mandoc) mandoc -T utf8 -O width=$width "$2" 2>&1 ;;
  esac | sed -e 's/.\x08//g' -e 's/\x1b\[[0-9;]*m//g'
}

failures=0
for page in "$@"; do
  [ -f "$page" ] || { echo "check-pages: $page: no such page" >&2; failures=$((failures + 1)); continue; }
  for formatter in "${formatters[@]}"; do
    text=$(render "$formatter" "$page")
    # wc -L counts the columns that a wide character, such as a kana, takes.
    widest=$(wc -L <<<"$text")
    number=0
    while IFS= read -r line; do
      number=$((number + 1))
      if [ "$widest" -gt "$width" ] && [ "$(wc -L <<<"$line")" -gt "$width" ]; then
        echo "check-pages: $page ($formatter): line $number is wider than $width columns: $line" >&2
        failures=$((failures + 1))
      fi
      last=${line##* }
      if [[ $last =~ [[:alnum:]_.][-‐]$ && $last != -* ]]; then
        echo "check-pages: $page ($formatter): line $number splits a word by a hyphen: $line" >&2
        failures=$((failures + 1))
      fi
    done <<<"$text"
    echo "check-pages: $page ($formatter): widest line $widest columns"
  done
done
[ "$failures" -eq 0 ] || { echo "check-pages: $failures problems" >&2; exit 1; }
