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
program=$1
is_zoomed=$2
screenshot=$3
password=$4
export WINEPREFIX=$5
here=$(dirname "$0")
title="Tovask FTP Server v0.1.0"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

work=$(mktemp -d)
pids=()
cleanup() {
  "$wineserver" -k 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window_e2e_wine: $*" >&2
  echo "--- program output" >&2
  cat "$work/out.log" "$work/err.log" >&2 2>/dev/null
  exit 1
}

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# The prefix is made (or brought up) with this display as its desktop.
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null
"$wineserver" -p || fail "wineserver did not start"
"$here/wine_run.sh" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
rm -rf "$WINEPREFIX/drive_c/Tovask"  # the default root folder, C:\Tovask

TOVASK_LOG_ECHO=1 "$here/wine_run.sh" "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!

wid=""
for _ in $(seq 300); do
  wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.1
done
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

for _ in $(seq 100); do grep -q "Sunucu aktif" "$work/out.log" && break; sleep 0.1; done
grep -q "Sunucu aktif" "$work/out.log" || fail "server did not start"

curl -s --max-time 20 --user "tovask:$password" "ftp://127.0.0.1:21/" >"$work/list.txt" ||
  fail "FTP login failed (curl $?)"
for _ in $(seq 50); do grep -q "BAĞLANDI: tovask" "$work/out.log" && break; sleep 0.1; done
grep -q "BAĞLANDI: tovask" "$work/out.log" || fail "login line missing from the log"

sleep 1  # let the line reach the screen
import -window root "$screenshot" 2>/dev/null || echo "window_e2e_wine: no screenshot" >&2

# openbox turns Alt+F4 into WM_DELETE_WINDOW, as the close button does; Wine
# hands it to the program as WM_CLOSE.
xdotool windowactivate --sync "$wid" 2>/dev/null
xdotool key --clearmodifiers alt+F4
for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "program still running after the window was closed"
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "Sunucu durduruldu." "$work/out.log" || fail "server was not stopped on close"

MESA_GL_VERSION_OVERRIDE=2.1 "$here/wine_run.sh" "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!
box=""
for _ in $(seq 300); do
  box=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
  [ -n "$box" ] && break
  sleep 0.1
done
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
[ "$status" -eq 1 ] || fail "failed start: exit status $status"
grep -q "^Error: " "$work/err.log" || fail "failed start: no Error line on standard error"
echo "window_e2e_wine: ok"
