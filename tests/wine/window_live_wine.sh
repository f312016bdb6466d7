#!/usr/bin/env bash
# The Windows window program's card of connected sessions under Wine, in
# Xvfb with openbox: a download slowed by the client shows a row whose bar
# grows, "Bağlantıyı Kes" ends the client with an error, the cut-off line
# reaches the log and the row goes (cut_off_slow_download in
# tests/e2e/window_steps.sh). It runs in namespaces of its own (its own
# loopback for port 21) and a Wine prefix of its own, whose desktop is this
# display; the program serves its default root, C:\Tovask. Screenshots:
# SHOTS/window-windows.png after a login, SHOTS/window-sessions-windows.png
# with the download running.
# Usage: window_live_wine.sh PROGRAM.exe DEFAULT_USER_PASSWORD SHOTS WINEPREFIX
set -uo pipefail
source "$(dirname "$0")/../e2e/window_steps.sh"
enter_namespaces "$0" "$@"
need_namespaces
program=$1
password=$2
shots=$3
export WINEPREFIX=$(realpath -m "$4")
here=$(dirname "$0")
title="Tovask FTP Server v0.1.0"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

begin_test window_live_wine

set_up_namespaces
mkdir -p "$shots" "$WINEPREFIX"
start_display 1920 1200
"$wineserver" -k 2>/dev/null
"$wineserver" -p || fail "wineserver did not start"
"$here/wine_run.sh" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
rm -rf "$WINEPREFIX/drive_c/Tovask"  # the default root folder, C:\Tovask

TOVASK_LOG_ECHO=1 "$here/wine_run.sh" "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!
wid=$(find_window "$title" 300)
[ -n "$wid" ] || fail "no window"

log_in_default_user "$password" 20
sleep 1  # let the line reach the screen
import -window root "$shots/window-windows.png" 2>/dev/null || fail "no screenshot"

cut_off_slow_download "$password" "$WINEPREFIX/drive_c/Tovask/tovask" \
  "$shots/window-sessions-windows.png"
close_window "$wid" "$app"
echo "window_live_wine: ok"
