#!/usr/bin/env bash
# Writes a demo KZD file from the generated pattern through the plug-in,
# verifies every frame and exports previews to view.
# Usage: scripts/demo.sh BUILD_DIR   (make demo builds first, then runs this)
set -euo pipefail

build=${1:?usage: scripts/demo.sh BUILD_DIR}
kzd=$build/bin/kzd
if [[ ! -x $kzd ]]; then
  echo "demo: $kzd is missing; build first (make build)" >&2
  exit 1
fi
out=$build/demo
mkdir -p "$out"
rm -f "$out"/demo.kzd "$out"/demo.y4m "$out"/frame_*.png

step() { printf '\n== %s\n' "$*"; }

step "kzd write: 50 frames of the bars pattern, 720x486, through the plug-in"
"$kzd" write "$out/demo.kzd" --size ntsc --frames 50

step "kzd info: a summary of the header, with every frame read back and verified"
"$kzd" info "$out/demo.kzd"

step "kzd export: the first two frames as PNG, all frames as y4m"
"$kzd" export "$out/demo.kzd" -o "$out/frame_%02d.png" --range 0-1
"$kzd" export "$out/demo.kzd" -o "$out/demo.y4m"
if command -v ffprobe >/dev/null 2>&1; then
  echo "ffprobe reads demo.y4m as:"
  ffprobe -v error -count_frames -select_streams v:0 -of default=noprint_wrappers=1 \
    -show_entries stream=width,height,pix_fmt,r_frame_rate,sample_aspect_ratio,field_order,color_range,nb_read_frames \
    "$out/demo.y4m" | sed 's/^/  /'

fi

cat <<DONE

The demo is in $out:
  demo.kzd                    the KZD file:        $kzd info $out/demo.kzd
  frame_00.png frame_01.png   the first frames, RGBA (the ramp at the bottom fades in alpha)
  demo.y4m                    every frame, 4:2:2, interlaced top field first
View them with:
  ffplay $out/demo.y4m       (add -vf yadif to deinterlace)
  mpv $out/demo.y4m          (add --deinterlace=yes)
  ffplay $out/frame_00.png   (or any image viewer)
DONE
