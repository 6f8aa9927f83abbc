#!/usr/bin/env bash
# Draws the application icon at the sizes of the hicolor theme (ImageMagick). The PNGs it writes are
# kept in the repository; run it again only when the drawing changes, and keep it in step with the SVG.
set -euo pipefail
cd "$(dirname "$0")"
bars="3,13,6 6,10,12 9,6,20 12,3,26 15,8,16 18,12,9 21,5,22 24,9,14 27,13,7"
for size in 16 22 24 32 48 64 128 256; do
  k=$(echo "scale=6; $size / 32" | bc)
  draw="scale $k,$k fill white"
  for bar in $bars; do
    IFS=, read -r x y h <<<"$bar"
    draw+=" roundrectangle $x,$y $((x + 2)),$((y + h)) 1,1"
  done
  mkdir -p "hicolor/${size}x${size}"
  convert -size "${size}x${size}" -define gradient:direction=SouthEast gradient:'#6c4ce6-#e75b8e' \
    \( -size "${size}x${size}" xc:none -fill white -draw "scale $k,$k roundrectangle 0.5,0.5 31.5,31.5 7,7" \) \
    -compose DstIn -composite -compose Over -draw "$draw" \
    -strip -define png:exclude-chunks=date,time "png32:hicolor/${size}x${size}/com.velmora.porvik.png"
done
