#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# render's pictures through the image editors artists use, then import: each
# editor's form of a sheet must import, with no options, as the patterns
# drawn, or be refused with status 2, one line naming the mend, and no output;
# the mend, where one is named, must then read the patterns drawn. The
# editors are ImageMagick's convert and PIL (Debian's imagemagick and
# python3-pil); where neither is installed the test skips with status 77, or
# fails when CVT_EDITORS_REQUIRED=1 says they must be there.
#
#   editors_test.sh CVINSPECT LUMBRISOKE PATTERNS
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 CVINSPECT LUMBRISOKE PATTERNS" >&2; exit 2; }
cvinspect=$1 lumbrisoke=$2 patterns=$3

magick=$(command -v convert-im6.q16 || command -v magick || command -v convert || true)
python=$(command -v /usr/bin/python3 python3 | head -n 1)
pil=no
[ -n "$python" ] && "$python" -c 'import PIL' 2>/dev/null && pil=yes
if [ -z "$magick" ] || [ "$pil" = no ]; then
  echo "needs ImageMagick's convert and PIL (Debian: imagemagick python3-pil)"
  [ "${CVT_EDITORS_REQUIRED:-0}" = 1 ] && exit 1
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$lumbrisoke" "$patterns" drawn.packed || exit 1
"$cvinspect" render --as raw --scale 4 "$patterns" s4.png || exit 1
"$cvinspect" render --as raw "$patterns" s1.png || exit 1
"$cvinspect" render --as raw --scale 2 --invert "$patterns" inverted.png || exit 1

# Imports FILE with OPTIONS and holds the patterns against those drawn.
imports() {
  local file=$1
  shift
  rm -f out.raw out.packed
  if ! "$cvinspect" import "$@" "$file" out.raw 2>err.txt; then
    fail "$file $*: refused: $(cat err.txt)"
    return
  fi
  "$lumbrisoke" out.raw out.packed && cmp -s out.packed drawn.packed ||
    fail "$file $*: not the patterns drawn"
}

# Imports FILE, which must be refused with one line naming MEND and no output.
refused() {
  local file=$1 mend=$2
  printf 'old\n' >out.raw
  "$cvinspect" import "$file" out.raw 2>err.txt
  local status=$?
  [ "$status" = 2 ] || fail "$file: status $status, expected 2"
  [ "$(wc -l <err.txt)" = 1 ] || fail "$file: not one line: $(cat err.txt)"
  grep -q -- "$mend" err.txt || fail "$file: the refusal names no $mend: $(cat err.txt)"
  [ "$(cat out.raw)" = old ] || fail "$file: the output was changed"
}

for form in "-alpha off" "-monochrome" "-define png:color-type=0" "-define png:color-type=2" \
            "-define png:color-type=3" "-type Grayscale"; do
  name=$(tr -c 'a-z0-9\n' '_' <<<"$form").png
  # shellcheck disable=SC2086  # the form is several words
  "$magick" s4.png $form "$name" || { fail "convert $form"; continue; }
  imports "$name"
done

# Enlarged with the record kept: refused until --scale says the new scale.
"$magick" s1.png -scale 400% enlarged.png
refused enlarged.png "--scale 4"
imports enlarged.png --scale 4

# Enlarged smoothly with the record stripped: nothing tells the scale.
"$magick" s1.png -resize 400% -strip smooth.png
refused smooth.png "--scale N"
"$magick" s4.png -resize 200% -strip smooth2.png
refused smooth2.png "--scale N"
# Without the record only the scale given reads it.
"$magick" s4.png -strip stripped.png
refused stripped.png "--scale N"
# (its rows past the data read as clear records, so it is held in the picture unit test)

# An inverted sheet flattened onto white, and the same without alpha.
"$magick" inverted.png -background white -flatten flat.png
imports flat.png
"$magick" inverted.png -alpha off inverted_opaque.png
imports inverted_opaque.png
# A dark sheet without its record names --invert: light dots, few of them,
# on black (two blocks of records whose one set dot is the leftmost).
for _ in $(seq 112); do printf '\0\0\0\1\0\0\0\0\0\0\0'; done >sparse.raw
"$cvinspect" render --as raw --scale 2 --invert sparse.raw dark.png || exit 1
"$magick" dark.png -strip dark_stripped.png
refused dark_stripped.png "--invert"

# PIL's conversions, with the picture's text copied as a program must.
for mode in L RGB 1 P LA RGBA; do
  "$python" - "$mode" <<'PY' || fail "PIL convert $mode"
import sys
from PIL import Image, PngImagePlugin
mode = sys.argv[1]
image = Image.open("s4.png")
info = PngImagePlugin.PngInfo()
for key, value in image.text.items():
    info.add_text(key, value)
image.convert(mode).save("pil_%s.png" % mode, pnginfo=info)
PY
  imports "pil_$mode.png"
done

# GIMP, where it is installed: a whole dot filled in the sheet, exported with
# the export's defaults, imports with no options as the patterns drawn and
# that dot (record 0, dot 7).
if command -v gimp >/dev/null 2>&1; then
  cat >fill.scm <<SCM
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$dir/s4.png" "s4.png")))
       (drawable (car (gimp-image-get-active-layer image))))
  (gimp-context-set-foreground '(0 0 0))
  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 28 0 4 4)
  (gimp-drawable-edit-fill drawable FILL-FOREGROUND)
  (file-png-save-defaults RUN-NONINTERACTIVE image drawable "$dir/gimp.png" "gimp.png")
  (gimp-quit 0))
SCM
  if gimp -i -d -f -b - <fill.scm >gimp.log 2>&1 && [ -f gimp.png ]; then
    cp drawn.packed untouched.packed
    printf "\\x$(printf '%02x' $(($(od -An -tu1 -N1 drawn.packed) | 1)))" |
      dd of=drawn.packed bs=1 conv=notrunc status=none
    imports gimp.png
    cp untouched.packed drawn.packed
  else
    fail "gimp: $(tail -n 3 gimp.log)"
  fi
fi

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "every editor's form imports as drawn or is refused with its mend"
