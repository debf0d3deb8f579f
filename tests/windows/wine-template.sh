#!/usr/bin/env bash
# wine-template.sh TEMPLATE: makes the prepared Wine prefix that each Windows test run copies
# (TEMPLATE/prefix), once: Wine's first start in a new prefix takes 10-20 s. Also a font folder
# for Qt's offscreen platform (TEMPLATE/fonts). Safe to run from several tests at once.
set -euo pipefail
template=${1:?usage: wine-template.sh TEMPLATE}
wine=${QUILLO_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
mkdir -p "$(dirname "$template")"
(
  flock 9
  if [ ! -f "$template/ready" ]; then
    rm -rf "$template"
    mkdir -p "$template/fonts"
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$template/prefix "$wine" wineboot --init >/dev/null 2>&1
    WINEPREFIX=$template/prefix "$wineserver" -w
    # Korean and a Latin fallback.
    for font in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
                /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc \
                /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
                /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf; do
      if [ -f "$font" ]; then ln -sf "$font" "$template/fonts/"; fi
    done
    touch "$template/ready"
  fi
) 9>"$template.lock"
