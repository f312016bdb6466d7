#!/usr/bin/env bash
# The window program's card of connected sessions under Xvfb and openbox: a
# download slowed by the client shows a row whose bar grows, "Bağlantıyı Kes"
# ends the client with an error, the cut-off line reaches the log and the row
# goes (cut_off_slow_download in window_steps.sh). It runs in namespaces of
# its own (its own loopback for port 21, an empty /home), with HOME at
# /home/kullanici, so its screenshots show ~/Tovask as a user's home has it:
# SHOTS/window-linux.png after a login, SHOTS/window-sessions.png with the
# download running.
# Usage: window_live_e2e.sh PROGRAM DEFAULT_USER_PASSWORD SHOTS
set -uo pipefail
source "$(dirname "$0")/window_steps.sh"
enter_namespaces "$0" "$@"
need_namespaces
program=$1
password=$2
shots=$3

begin_test window_live_e2e

set_up_namespaces
mkdir -p "$shots"
start_display 1920 1200
sleep 1

HOME=$user_home TOVASK_LOG_ECHO=1 "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!
pids+=($app)
wid=$(find_window "Tovask FTP Server v0.1.0" 100)
[ -n "$wid" ] || fail "no window"

log_in_default_user "$password" 10
sleep 1.5  # let the lines reach the screen (0.5 s was not always enough)
import -window root "$shots/window-linux.png" 2>/dev/null || fail "no screenshot"

cut_off_slow_download "$password" "$user_home/Tovask/tovask" "$shots/window-sessions.png"
close_window "$wid" "$app"
echo "window_live_e2e: ok"
