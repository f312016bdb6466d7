#!/usr/bin/env bash
# The Windows window program under Wine, in Xvfb with openbox: it opens
# maximized (IsZoomed says so, and so does the window manager), serves the
# default user to a real FTP client, shows the login in its activity log and
# exits 0 when its window is closed. Then a start that fails (no OpenGL 3:
# Mesa is told to offer 2.1 only) writes "Error: ..." to standard error, shows
# the same text in a message box and exits 1 once the box is closed. It runs
# in a Wine prefix of its own, whose desktop is this Xvfb display.
# Usage: window_e2e_wine.sh PROGRAM.exe IS_ZOOMED.exe SCREENSHOT DEFAULT_USER_PASSWORD WINEPREFIX
set -uo pipefail
source "$(dirname "$0")/../e2e/window_steps.sh"
program=$1
is_zoomed=$2
screenshot=$3
password=$4
export WINEPREFIX=$5
here=$(dirname "$0")
title="Tovask FTP Server v0.1.0"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

begin_test window_e2e_wine

start_display 1920 1200

# The prefix is made (or brought up) with this display as its desktop.
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null
"$wineserver" -p || fail "wineserver did not start"
"$here/wine_run.sh" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
rm -rf "$WINEPREFIX/drive_c/Tovask"  # the default root folder, C:\Tovask

TOVASK_LOG_ECHO=1 "$here/wine_run.sh" "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!

wid=$(find_window "$title" 300)
[ -n "$wid" ] || fail "no window"

zoomed=""
for _ in $(seq 50); do
  "$here/wine_run.sh" "$is_zoomed" "$title" && zoomed=yes && break
  sleep 0.1
done
[ -n "$zoomed" ] || fail "IsZoomed: the window is not maximized"
state=$(xprop -id "$wid" _NET_WM_STATE 2>/dev/null)
[[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]] ||
  fail "the window manager does not see the window maximized: $state"

log_in_default_user "$password" 20

sleep 1  # let the line reach the screen
import -window root "$screenshot" 2>/dev/null || echo "window_e2e_wine: no screenshot" >&2

# Wine hands the window manager's close to the program as WM_CLOSE.
close_window "$wid" "$app"

# Wine's Mesa now and then faults in a driver thread of its own while the
# refused context is torn down (the fault is printed before our Error line,
# and the process then ends with the debugger's status): that start is tried
# once more, and the fault is shown.
failed_start() {
  MESA_GL_VERSION_OVERRIDE=2.1 "$here/wine_run.sh" "$program" >"$work/out.log" 2>"$work/err.log" &
  app=$!
  box=$(find_window "$title" 300)
  [ -n "$box" ] || fail "no message box after a failed start"
  sleep 0.5
  import -window root "${screenshot%.png}-error.png" 2>/dev/null
  kill -0 "$app" 2>/dev/null || fail "the program ended before its message box was closed"
  xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key --clearmodifiers Return
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "program still running after its message box was closed"
  wait "$app"
  status=$?
}
failed_start
if [ "$status" -ne 1 ] && grep -q "Unhandled page fault" "$work/err.log"; then
  echo "window_e2e_wine: Wine faulted in a thread of its own; the failed start once more:" >&2
  cat "$work/err.log" >&2
  pkill -f winedbg 2>/dev/null
  failed_start
fi
[ "$status" -eq 1 ] || fail "failed start: exit status $status"
grep -q "^Error: " "$work/err.log" || fail "failed start: no Error line on standard error"
echo "window_e2e_wine: ok"
