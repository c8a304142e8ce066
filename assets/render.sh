#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders assets/plate.png and assets/fish.png from the scene sources in assets/src.
#
#   assets/render.sh            # both images
#   assets/render.sh plate      # only the plate
#   assets/render.sh fish       # only the fish strip
#   assets/render.sh fish-cut   # only cut and grade the fish frames already rendered in $WORK
#
# Needs POV-Ray 3.7, ImageMagick and python3; missing ones are installed with apt-get when
# run as root or through sudo, otherwise the script says what to install and stops.
# Intermediate images go to $WORK (default /tmp/marivell-render). On a two-core
# machine the plate takes about 20 minutes and the fish strip about 15 to 40 minutes.
# The shipped PNGs are committed; builds never run this script.
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
SRC="$HERE/src"
WORK=${WORK:-/tmp/marivell-render}
WHAT=${1:-all}
mkdir -p "$WORK"

need() {
  command -v "$1" >/dev/null 2>&1 && return
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y "$2"
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get install -y "$2"
  else
    echo "render.sh needs $1: install the package $2 (apt-get install $2, as root)" >&2
    exit 1
  fi
}
need povray povray
need convert imagemagick
need python3 python3

pov() {
  # quiet POV-Ray run in the work directory, scene sources on the include path
  (cd "$WORK" && povray +L"$SRC" -D -V +FN16 "$@" 2>"$WORK/pov.log") || { tail -20 "$WORK/pov.log"; exit 1; }
}

render_plate() {
  echo "plate: room backdrop"
  pov "$SRC/room.pov" +W1536 +H1024 +A0.1 +R3 +Oroom.png
  # the wall is well behind the focus: blur it before the bowl scene uses it
  convert "$WORK/room.png" -blur 0x9 -depth 16 "$WORK/room_blur.png"

  echo "plate: masks"
  pov "$SRC/plate.pov" +W1920 +H1280 +A0.1 +Omask.png Declare=Mode=2
  echo "plate: table without the bowl"
  pov "$SRC/plate.pov" +W1920 +H1280 +A0.1 +Obg.png Declare=Mode=1
  echo "plate: full scene"
  pov "$SRC/plate.pov" +W1920 +H1280 +A0.08 +AM2 +R2 +Ofull.png Declare=Mode=0

  echo "plate: depth of field and grading"
  cd "$WORK"
  convert mask.png -channel G -separate +channel bowl_mask.png
  convert mask.png -channel R -separate +channel blur_map.png
  # the layer to be blurred: the bowl replaced by the bare table, so the glass does not bleed into it
  convert full.png bg.png bowl_mask.png -composite src_nobowl.png
  convert src_nobowl.png blur_map.png -define compose:args=14x14 -compose blur -composite blurred.png
  # soft edge for the blend so the change from sharp to soft has no seam
  convert blur_map.png -blur 0x2 blend_map.png
  convert full.png blurred.png blend_map.png -composite dof.png
  # a photographic finish: gentle tone curve, warm cast, vignette, lens softness and sensor grain
  convert dof.png \
    -sigmoidal-contrast 3.2x45% \
    -channel R -evaluate multiply 1.02 -channel B -evaluate multiply 0.97 +channel \
    \( -size 1920x1280 radial-gradient:white-gray55 -gamma 1.6 \) -compose multiply -composite \
    -blur 0x0.5 \
    -seed 23 -attenuate 0.35 +noise Gaussian \
    -alpha off -depth 8 -define png:color-type=2 "$HERE/plate.png"
  cd - >/dev/null
  echo "plate: wrote $HERE/plate.png"
}

# the fish's canvas, pixels per body length, frame size and least clear margin
CW=1296
CH=800
UNIT=790
FW=1216
FH=647
M=3

render_fish() {
  # 8 tail positions, one wag cycle; frame 7 leads back into frame 0.
  # Each position is rendered on a canvas larger than the fish at UNIT pixels per body
  # length; all 8 are then cut by one FW x FH rectangle centred on the box that holds
  # the fish in every position, so the frame's centre is the fish's centre.
  cd "$WORK"
  for i in 0 1 2 3 4 5 6 7; do
    echo "fish: frame $i"
    python3 "$SRC/fish.py" "$(python3 -c "print($i / 8)")" fish_mesh.inc
    pov "$SRC/fish.pov" +W$CW +H$CH +A0.15 +AM2 +R1 +UA Declare=UnitPx=$UNIT +Ofish_raw_$i.png
  done
  cd - >/dev/null
  cut_fish
}

cut_fish() {
  cd "$WORK"
  box=$(convert fish_raw_[0-7].png -alpha extract -evaluate-sequence max -threshold 0 -format "%@" info:)
  set -- $(echo "$box" | tr 'x+' '  ')
  bw=$1 bh=$2 bx=$3 by=$4
  x0=$((bx + bw / 2 - FW / 2))
  y0=$((by + bh / 2 - FH / 2))
  if [ $((bw + 2 * M)) -gt $FW ] || [ $((bh + 2 * M)) -gt $FH ] || [ $x0 -lt 0 ] || [ $((x0 + FW)) -gt $CW ] || [ $y0 -lt 0 ] || [ $((y0 + FH)) -gt $CH ]; then
    echo "fish: the fish ($box) does not fit a ${FW}x$FH frame on the $CW x $CH canvas" >&2
    exit 1
  fi
  echo "fish: fish box $box, frames ${FW}x$FH cut at +$x0+$y0"
  for i in 0 1 2 3 4 5 6 7; do
    # seen through the water: dimmer, cooler and slightly veiled, like the water in the
    # plate; bright parts roll off in luminance, keeping their hue, below the window's
    # reflection on the glass (about 156 in luminance), the brightest thing in the plate (colour
    # channels only; the alpha stays straight)
    convert fish_raw_$i.png -crop ${FW}x$FH+$x0+$y0 +repage -seed $((17 + i)) \
      -channel R -evaluate multiply 0.78 -evaluate add 2.2% \
      -channel G -evaluate multiply 0.80 -evaluate add 3.0% \
      -channel B -evaluate multiply 0.80 -evaluate add 3.0% \
      -channel RGB -fx "L = 0.2126 * u.r + 0.7152 * u.g + 0.0722 * u.b; L < 0.50 ? u : u * (0.50 + 0.11 * (1 - exp((0.50 - L) / 0.11))) / L" \
      +channel fish_graded_$i.png
    # spread the edge colours into the clear ground, so that filtering that ignores alpha
    # (scaling, rotating) does not pull a dark rim in; the alpha itself is copied back unchanged
    convert fish_graded_$i.png -write mpr:f +delete \
      \( mpr:f -resize 6.25% -resize ${FW}x$FH! \) \( mpr:f -resize 25% -resize ${FW}x$FH! \) \
      \( mpr:f -resize 50% -resize ${FW}x$FH! \) mpr:f -background none -flatten -alpha off fish_spread_$i.png
    # as soft and as grainy as the plate where the fish is seen 1:1, at 3840x2160: there the
    # plate (blurred by half a pixel, with grain, at 1920x1280) is drawn at twice its size, so
    # the fish is blurred by about a pixel and gets the plate's grain made at half size and
    # enlarged; the edge is softened a little less, so the fins' margins stay crisp
    convert fish_spread_$i.png -blur 0x0.8 fish_soft_$i.png
    convert fish_soft_$i.png -resize 50% -write mpr:h +delete \
      mpr:h \( mpr:h -seed $((31 + i)) -attenuate 0.35 +noise Gaussian \) -fx "0.5 + v - u" \
      -resize ${FW}x$FH! fish_grain_$i.png
    # the grain goes only where the fish covers the ground, in proportion to its cover: the
    # clear ground stays smooth (unseen, and it compresses), and through the clear parts of the
    # fins the plate's own grain shows
    convert -size ${FW}x$FH xc:gray50 fish_grain_$i.png \( fish_graded_$i.png -alpha extract \) -composite fish_grain_$i.png
    convert fish_soft_$i.png fish_grain_$i.png -compose Mathematics -define compose:args=0,1,1,-0.5 -composite \
      \( fish_graded_$i.png -alpha extract -blur 0x0.5 \) -compose CopyOpacity -composite -depth 8 fish_$i.png
  done
  convert fish_0.png fish_1.png fish_2.png fish_3.png fish_4.png fish_5.png fish_6.png fish_7.png \
    -background none +append +repage -define png:color-type=6 "$HERE/fish.png"
  cd - >/dev/null
  echo "fish: wrote $HERE/fish.png"
}

case "$WHAT" in
  plate) render_plate ;;
  fish) render_fish ;;
  fish-cut) cut_fish ;;   # cut and grade again from the frames already rendered in $WORK
  all) render_plate; render_fish ;;
  *) echo "usage: $0 [plate|fish|fish-cut|all]" >&2; exit 2 ;;
esac
