#!/usr/bin/env bash
# Run by `tools/screenshot.sh scan` inside its virtual X server: starts the station and goes
# through its scan actions with key presses, as an operator would, saving the screen at
# each step as scan-N-STEP.png in FOLDER. The waits are generous: the windows take their
# time on a loaded machine, and a window is saved only once it has been painted.
#
#   bash tools/screenshot_scan.sh PAGEVANENG FOLDER
set -euo pipefail
station=$1 folder=$2

# The screen as scan-$1.png, and the window titled $2 (if given) on its own as
# scan-$1-window.png: the virtual screen may not yet show a new dialog's contents, which
# the dialog's own picture always has.
shot() {
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$folder/scan-$1.png"
  echo "screenshot: $folder/scan-$1.png"
  if [ -n "${2:-}" ]; then
    local id
    id=$(xdotool search --onlyvisible --name "^$2\$" | head -n1)
    if [ -n "$id" ] && xwd -id "$id" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$folder/scan-$1-window.png"; then
      echo "screenshot: $folder/scan-$1-window.png"
    fi
  fi
}
# The id of the window titled exactly $1, once it is shown, focused; then $2 seconds for
# it to be painted and to fill in what it reads from the scanner.
shown() {
  local id
  id=$(timeout 120 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1)
  xdotool windowfocus --sync "$id"
  sleep "${2:-3}"
}
key() {
  xdotool key --clearmodifiers "$@"
  sleep 1
}

"$station" >"$folder/scan-station.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
main=$(timeout 120 xdotool search --sync --onlyvisible --name '^PageVaneNG' | head -n1)
sleep 10 # the rights and counters read when the window is shown
xdotool windowfocus --sync "$main"

key alt+s Return # Scanner > Set Interface
shown "Set Interface" 5
shot 1-set-interface "Set Interface"
key Return # OK: the scanner chosen (the first when none was kept)

xdotool windowfocus --sync "$main"
key ctrl+p # Scanner > Set Size and Scan
shown "Set Size and Scan" 6
shot 2-scan-dialog "Set Size and Scan"
# Resolution (after Scanner, Use ADF and Mode): 1200 dpi makes the test scanner's pages
# large enough for the progress to be seen.
key Tab Tab Tab ctrl+a
xdotool type 1200
key Return # Scan

shown "Scanning" 6
shot 3-scanning Scanning
key Escape # Cancel: the pages scanned so far are kept and decoded
sleep 6
shot 4-cancelled
sleep 10
shot 5-after
