#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# render's sheets through the image editors and PNG tools artists use, then
# import with no options: each tool's form of a sheet must give back exactly
# the patterns drawn, whatever it did to the file's metadata, colour type,
# bit depth, palette or transparency. Sheets that no longer hold whole dots
# (smoothed) must be refused with status 2, one line and no output.
#
# ImageMagick's convert and PIL (Debian's imagemagick and python3-pil) must
# be there: where either is missing the test skips with status 77, or fails
# when CVT_EDITORS_REQUIRED=1 says they must be. The PNG optimisers, libvips,
# GraphicsMagick, netpbm and GIMP are run where installed, and must all be
# there when CVT_EDITORS_REQUIRED=1.
#
#   editors_test.sh CVINSPECT LUMBRISOKE PATTERNS
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 CVINSPECT LUMBRISOKE PATTERNS" >&2; exit 2; }
cvinspect=$1 lumbrisoke=$2 patterns=$3
required=${CVT_EDITORS_REQUIRED:-0}

magick=$(command -v convert-im6.q16 || command -v magick || command -v convert || true)
python=$(command -v /usr/bin/python3 python3 | head -n 1)
pil=no
[ -n "$python" ] && "$python" -c 'import PIL' 2>/dev/null && pil=yes
if [ -z "$magick" ] || [ "$pil" = no ]; then
  echo "needs ImageMagick's convert and PIL (Debian: imagemagick python3-pil)"
  [ "$required" = 1 ] && exit 1
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The tools beyond ImageMagick and PIL: each its form of IN as OUT.
have() { command -v "$1" >/dev/null 2>&1; }
tools=()
add_tool() {  # NAME COMMAND-THAT-MUST-EXIST
  if have "$2"; then
    tools+=("$1")
  elif [ "$required" = 1 ]; then
    fail "$2 is not installed"
  fi
}
add_tool optipng optipng
add_tool pngcrush pngcrush
add_tool zopflipng zopflipng
add_tool advpng advpng
add_tool pngquant pngquant
add_tool vips vips
add_tool gm gm
add_tool netpbm pnmtopng
run_tool() {  # NAME IN OUT
  local in=$2 out=$3
  case $1 in
    optipng) optipng -quiet -strip all -out "$out" "$in" ;;
    pngcrush) pngcrush -q -rem alla "$in" "$out" >/dev/null 2>&1 ;;
    zopflipng) zopflipng -y "$in" "$out" >/dev/null ;;
    advpng) cp "$in" "$out" && advpng -q -z4 "$out" ;;
    pngquant) pngquant --force --strip --output "$out" - <"$in" ;;
    vips) vips copy "$in" "$out" ;;
    gm) gm convert "$in" -strip "$out" ;;
    netpbm) pngtopnm "$in" | pnmtopng >"$out" 2>/dev/null ;;
  esac
}

# Imports FILE with no options and holds the patterns against EXPECTED.
imports() {
  local file=$1 expected=$2
  rm -f out.raw out.packed
  if ! "$cvinspect" import "$file" out.raw 2>err.txt; then
    fail "$file: refused: $(cat err.txt)"
    return
  fi
  "$lumbrisoke" out.raw out.packed && cmp -s out.packed "$expected" ||
    fail "$file: not the patterns drawn"
}

# Imports FILE, which must be refused with one line saying WHAT and no output
# (or, where WHAT is empty, give the patterns of EXPECTED exactly).
refused() {
  local file=$1 what=$2 expected=${3:-}
  printf 'old\n' >out.raw
  "$cvinspect" import "$file" out.raw 2>err.txt
  local status=$?
  if [ "$status" = 0 ] && [ -n "$expected" ]; then
    "$lumbrisoke" out.raw out.packed && cmp -s out.packed "$expected" ||
      fail "$file: read with status 0 as other patterns than drawn"
    return
  fi
  [ "$status" = 2 ] || fail "$file: status $status, expected 2"
  [ "$(wc -l <err.txt)" = 1 ] || fail "$file: not one line: $(cat err.txt)"
  grep -q -- "$what" err.txt || fail "$file: the refusal says no '$what': $(cat err.txt)"
  [ "$(cat out.raw)" = old ] || fail "$file: the output was changed"
}

# The sheets: the example patterns at scales 1, 3 and 4, plain and inverted,
# and two bands of two columns.
"$lumbrisoke" "$patterns" drawn.packed || exit 1
sheets=()
for scale in 1 3 4; do
  for invert in "" --invert; do
    name=s$scale${invert:+i}
    "$cvinspect" render --as raw --scale "$scale" $invert "$patterns" "$name.png" || exit 1
    sheets+=("$name")
  done
done
"$cvinspect" render --as raw --scale 2 --columns 2 "$patterns" bands.png || exit 1
sheets+=(bands)
for sheet in "${sheets[@]}"; do
  cp drawn.packed "$sheet.packed"
done

# ImageMagick's and GraphicsMagick's forms, the record dropped.
for sheet in "${sheets[@]}"; do
  for form in "-strip" "-alpha off -strip" "-monochrome -strip" "-define png:color-type=0 -strip" \
              "-define png:color-type=2" "-define png:color-type=3 -strip" "-type Grayscale" \
              "-background white -flatten -strip" "-background black -flatten -strip" \
              "-scale 200% -strip" "-scale 300%"; do
    name=$sheet.im.$(tr -c 'a-z0-9\n' '_' <<<"$form").png
    # shellcheck disable=SC2086  # the form is several words
    "$magick" "$sheet.png" $form "$name" || { fail "convert $sheet $form"; continue; }
    imports "$name" "$sheet.packed"
  done
done

# Each other tool, and chains of two, on every sheet.
for sheet in "${sheets[@]}"; do
  for tool in "${tools[@]}"; do
    run_tool "$tool" "$sheet.png" "$sheet.$tool.png" || { fail "$tool on $sheet"; continue; }
    imports "$sheet.$tool.png" "$sheet.packed"
  done
  for pair in "pngquant optipng" "vips zopflipng" "netpbm pngcrush" "gm advpng"; do
    read -r first second <<<"$pair"
    [ -e "$sheet.$first.png" ] && [[ " ${tools[*]} " == *" $second "* ]] || continue
    run_tool "$second" "$sheet.$first.png" "$sheet.$first.$second.png" ||
      { fail "$pair on $sheet"; continue; }
    imports "$sheet.$first.$second.png" "$sheet.packed"
  done
done

# PIL's conversions, the text not copied, as a program that saves plainly does.
for sheet in "${sheets[@]}"; do
  for mode in L RGB 1 P LA RGBA; do
    "$python" - "$sheet" "$mode" <<'PY' || fail "PIL convert $sheet $mode"
import sys
from PIL import Image
sheet, mode = sys.argv[1], sys.argv[2]
Image.open(sheet + ".png").convert(mode).save("%s.pil_%s.png" % (sheet, mode))
PY
    imports "$sheet.pil_$mode.png" "$sheet.packed"
  done
done

# Enlarged smoothly: no dot is whole, so nothing is read; or, where the
# colour rule still makes every dot whole, the patterns drawn exactly.
"$magick" s1.png -resize 400% -strip smooth.png
refused smooth.png "partly set and partly clear"
for sheet in s3 s4 s4i; do
  for resize in 150% 250% 75%; do
    "$magick" "$sheet.png" -resize "$resize" "$sheet.smooth$resize.png"
    refused "$sheet.smooth$resize.png" "" "$sheet.packed"
  done
done

# GIMP, where it is installed: the README's advice followed. On the sheet at
# scale 1, the pencil with the brush "1. Pixel" at size 1 sets one dot
# wherever in it the click falls: a click in record 0's dot 7 and a stroke
# across dots 0 to 3 of record 1, exported with the export's defaults, import
# with no options as the patterns drawn and those dots.
if have gimp; then
  cat >pencil.scm <<SCM
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "$dir/s1.png" "s1.png")))
       (drawable (car (gimp-image-get-active-layer image))))
  (gimp-context-set-foreground '(0 0 0))
  (gimp-context-set-brush "1. Pixel")
  (gimp-context-set-brush-size 1)
  (gimp-pencil drawable 2 #(7.3 0.6))
  (gimp-pencil drawable 4 #(0.2 1.9 3.8 1.1))
  (file-png-save-defaults RUN-NONINTERACTIVE image drawable "$dir/gimp.png" "gimp.png")
  (gimp-quit 0))
SCM
  if timeout 300 gimp -i -f -b - <pencil.scm >gimp.log 2>&1 && [ -f gimp.png ]; then
    "$python" - <<'PY'
data = bytearray(open("drawn.packed", "rb").read())
data[0] |= 0x01
data[1] |= 0xF0
open("pencilled.packed", "wb").write(data)
PY
    imports gimp.png pencilled.packed
  else
    fail "gimp: $(tail -n 3 gimp.log)"
  fi
elif [ "$required" = 1 ]; then
  fail "gimp is not installed"
fi

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "every tool's form of every sheet imports as drawn with no options; smoothed sheets are refused"
