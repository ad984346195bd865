#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The example Makefile on a copy of this folder, with the built tools on PATH:
# the image's four files as examples/expected/ holds them, each checked; a
# second make that has nothing to do; and a sheet drawn again, which makes
# only the pattern files again.
#
#   makefile_test.sh TOOLS_DIR EXAMPLES_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TOOLS_DIR EXAMPLES_DIR" >&2; exit 2; }
tools=$1 examples=$2
command -v make >/dev/null || { echo "needs GNU make"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$examples"/{Makefile,image.mk,sprites.png,program.words} "$dir"
cd "$dir"
export PATH="$tools:$PATH"
fail() { echo "FAIL: $*"; exit 1; }

make -s >make.log 2>&1 || fail "make: $(cat make.log)"
cmp image/ptn777hdr.bin "$examples/expected/ptn777hdr.bin" || fail "the pattern header"
cmp image/bin777hdr.bin "$examples/expected/bin777hdr.bin" || fail "the program header"
cmp image/patterns.packed "$examples/expected/sprites.packed" || fail "the packed pattern file"
cmp image/program.records "$examples/expected/program.records" || fail "the program record file"
for stamp in headers patterns program; do
  [ -e "image/.$stamp.checked" ] || fail "the $stamp were not checked"
done
make -q || fail "a second make would do something"
[ "$(make)" = "make: Nothing to be done for 'all'." ] || fail "a second make did something"

# The sheet drawn again, later than everything made: only the pattern files.
# The inputs dated two hours back and everything made one, so that the sheet
# drawn now is newer than all of it, whatever the clock's resolution.
touch -d '2 hours ago' Makefile image.mk sprites.png program.words
touch -d '1 hour ago' image/* image/.*.checked
before=$(stat -c '%n %Y.%y' image/ptn777hdr.bin image/bin777hdr.bin image/program.records)
make -q || fail "not up to date, every file dated"
touch sprites.png
if make -q; then fail "make -q did not see the sheet drawn again"; fi
made=$(make)
[ "$(stat -c '%n %Y.%y' image/ptn777hdr.bin image/bin777hdr.bin image/program.records)" = "$before" ] ||
  fail "a file other than the pattern files was made again"
grep -q 'import sprites.png image/patterns.raw' <<<"$made" || fail "the sheet was not read: $made"
! grep -q 'quarnel\|dravelot' <<<"$made" || fail "more was made: $made"
make -q || fail "not up to date after the sheet was read"
echo "the image made, checked, and made again only where it changed"
