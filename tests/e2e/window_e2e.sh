#!/usr/bin/env bash
# The window program under Xvfb and openbox: it opens maximized, serves the
# default user to a real FTP client, shows the login in its activity log and
# exits 0 when its window is closed. With SCALE 2 the screen says 192 dpi
# (Xft.dpi), as a high-DPI desktop does, and the window must draw at twice the size.
# Usage: window_e2e.sh PROGRAM SCREENSHOT DEFAULT_USER_PASSWORD [SCALE]
# With TOVASK_DESKTOP_ENTRY set, the window's class must be that entry's StartupWMClass.
# It runs in namespaces of its own (enter_namespaces in window_steps.sh).
set -uo pipefail
source "$(dirname "$0")/window_steps.sh"
enter_namespaces "$0" "$@"
program=$1
screenshot=$2
password=$3
scale=${4:-1}

begin_test window_e2e

set_up_namespaces
start_display $((1920 * scale)) $((1200 * scale))
sleep 1
# The window system's content scale comes from Xft.dpi in the X resources (set
# while openbox holds the display open: the last client leaving resets it).
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$((96 * scale))"

# The root folder is $HOME/Tovask, in the empty /home of this mount namespace
# (the screenshot shows a home folder as a user has one); the echo copies each
# log line to stdout.
HOME=$user_home TOVASK_LOG_ECHO=1 "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!

wid=$(find_window "Tovask FTP Server v0.1.0" 100)
[ -n "$wid" ] || fail "no window"

# Menus and docks pair the window with its desktop entry by its X11 class.
if [ -n "${TOVASK_DESKTOP_ENTRY:-}" ]; then
  entry_class=$(sed -n 's/^StartupWMClass=//p' "$TOVASK_DESKTOP_ENTRY")
  class=$(xprop -id "$wid" WM_CLASS 2>/dev/null)
  [[ $class == *", \"$entry_class\"" ]] || fail "$class; the desktop entry says '$entry_class'"
fi

maximized=""
for _ in $(seq 50); do
  state=$(xprop -id "$wid" _NET_WM_STATE 2>/dev/null)
  if [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]; then
    maximized=yes
    break
  fi
  sleep 0.1
done
[ -n "$maximized" ] || fail "window not maximized: $state"

# The minimum size is given in points: it grows with the scale.
hints=$(xprop -id "$wid" WM_NORMAL_HINTS 2>/dev/null)
want="minimum size: $((1100 * scale)) by $((720 * scale))"
[[ $hints == *"$want"* ]] || fail "content scale $scale not applied: $hints"

log_in_default_user "$password" 10

sleep 0.5  # let the line reach the screen
import -window root "$screenshot" 2>/dev/null || echo "window_e2e: no screenshot" >&2

close_window "$wid" "$app"
echo "window_e2e: ok"
