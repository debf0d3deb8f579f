#!/usr/bin/env bash
# Media benchmark: quillo-media shrink against vipsthumbnail and ImageMagick's convert on the
# same generated pictures (whole-process wall time and peak memory from /usr/bin/time -v, median
# of RUNS), and the cut-out step's own milliseconds per megapixel on a 2000 x 2000 sticker.
# Usage: bench/media.sh  (RUNS=5, QUILLO_BUILD_DIR=build by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QUILLO_BUILD_DIR:-build}
runs=${RUNS:-5}
tool="$build_dir/host/quillo-media"

# Yardsticks and picture generation; installed here because only this benchmark needs them.
need=()
command -v vipsthumbnail >/dev/null 2>&1 || need+=(libvips-tools)
[ -x /usr/bin/convert ] || need+=(imagemagick)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
if [ ! -x "$tool" ]; then
  cmake --build "$build_dir" --target quillo-media
fi
convert=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A JPEG with an APP1 EXIF block (little-endian TIFF, one orientation entry) after SOI.
with_orientation() { # in out orientation
  { printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00'
    printf "\\x$(printf %02x "$3")\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
    tail -c +3 "$1"; } >"$2"
}

echo "generating pictures in $work"
# Detail at every scale: a plasma field blown up, with grain, at camera-like quality.
"$convert" -size 1000x750 -seed 7 plasma:fractal -resize 8000x6000\! -attenuate 0.5 +noise Gaussian \
  -quality 90 "$work/base8000.jpg"
with_orientation "$work/base8000.jpg" "$work/photo-48mp-o1.jpg" 1
with_orientation "$work/base8000.jpg" "$work/photo-48mp-o6.jpg" 6
"$convert" "$work/base8000.jpg" -resize 4000x3000 -quality 90 "$work/base4000.jpg"
with_orientation "$work/base4000.jpg" "$work/photo-12mp-o1.jpg" 1
"$convert" -size 2000x2000 xc:white -fill '#2a4fb8' -draw 'circle 1000,1000 1000,280' \
  -fill '#f0f0f0' -draw 'circle 860,860 860,760' -fill black -draw 'circle 860,860 860,820' \
  -blur 0x1.5 "$work/sticker.png"
ls -l "$work" | awk 'NR > 1 { printf "  %-22s %8.1f MiB\n", $9, $5 / 1048576 }'

div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# Median wall seconds and median peak kB of `runs` runs of a command, after one warm-up.
measure() {
  local walls=() peaks=() log="$work/time.log"
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1
    walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                 for (k = 1; k <= n; k++) s = s * 60 + t[k]; print s }' "$log")")
    peaks+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")")
  done
  printf '%s %s\n' "$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')" \
                   "$(printf '%s\n' "${peaks[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
}

printf '\nshrink to 1600 px, quality 80 (median of %d runs; wall s, peak MiB)\n' "$runs"
printf '%-18s %16s %16s %16s %10s %10s\n' picture quillo-media vipsthumbnail convert "vs vips" "vs convert"
for picture in photo-48mp-o1 photo-48mp-o6 photo-12mp-o1; do
  in="$work/$picture.jpg"
  read -r q_wall q_peak < <(measure "$tool" shrink "$in" "$work/q.jpg" 1600 80)
  read -r v_wall v_peak < <(measure vipsthumbnail "$in" -s 1600 -o "$work/v.jpg[Q=80,strip]")
  read -r c_wall c_peak < <(measure "$convert" "$in" -auto-orient -resize 1600x1600 -strip -quality 80 "$work/c.jpg")
  printf '%-18s %8.3f %6.1f  %8.3f %6.1f  %8.3f %6.1f  %9.2fx %9.2fx\n' "$picture" \
    "$q_wall" "$(div "$q_peak" 1024)" "$v_wall" "$(div "$v_peak" 1024)" \
    "$c_wall" "$(div "$c_peak" 1024)" "$(div "$q_wall" "$v_wall")" "$(div "$q_wall" "$c_wall")"
  printf '  output sizes: quillo-media %s, vipsthumbnail %s, convert %s\n' \
    "$("$tool" size "$work/q.jpg" | tr ' ' x)" "$("$tool" size "$work/v.jpg" | tr ' ' x)" "$("$tool" size "$work/c.jpg" | tr ' ' x)"
done
echo "goals: at most 0.80x vipsthumbnail's time, at most 64 MiB peak on the 48 MP pictures"

printf '\ncut-out of a 2000 x 2000 sticker (the cut step itself, median of %d runs)\n' "$runs"
cuts=()
for ((i = 0; i < runs; i++)); do
  cuts+=("$("$tool" cutout "$work/sticker.png" "$work/cut.png" --timing 2>&1 >/dev/null | awk '/ms\/MP/ { print $(NF - 1) }')")
done
read -r cut_wall cut_peak < <(measure "$tool" cutout "$work/sticker.png" "$work/cut.png")
printf '  cut: %s ms/MP (goal under 5); whole process %.3f s, peak %.1f MiB\n' \
  "$(printf '%s\n' "${cuts[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')" \
  "$cut_wall" "$(div "$cut_peak" 1024)"
