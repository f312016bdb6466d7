# Steps shared by the window tests (window_e2e.sh, and wine/window_e2e_wine.sh
# for the Windows program); sourced. The caller sets `work` (a scratch folder
# holding out.log and err.log), `pids` (helpers to stop at exit) and `fail`.

# Starts Xvfb at WIDTHxHEIGHT (it picks a free display itself) with openbox.
start_display() {
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$work/display")"
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
}

# Prints the id of the visible window named exactly TITLE, waiting up to
# TENTHS tenths of a second for it; prints nothing when none came.
find_window() {
  local wid
  for _ in $(seq "$2"); do
    wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  echo "$wid"
}

# Waits up to TENTHS tenths of a second for a line matching TEXT in out.log.
wait_for_line() {
  for _ in $(seq "$2"); do grep -q "$1" "$work/out.log" && return 0; sleep 0.1; done
  grep -q "$1" "$work/out.log"
}

# Once the server runs: the default user logs in with curl, and the login
# appears in the activity log. PASSWORD TIMEOUT_SECONDS
log_in_default_user() {
  wait_for_line "Sunucu aktif" 100 || fail "server did not start"
  curl -s --max-time "$2" --user "tovask:$1" "ftp://127.0.0.1:21/" >"$work/list.txt" ||
    fail "FTP login failed (curl $?)"
  wait_for_line "BAĞLANDI: tovask" 50 || fail "login line missing from the log"
}

# Closes window WID of program PID with Alt+F4 (openbox turns it into
# WM_DELETE_WINDOW, as the close button does); the program must exit 0 and
# stop its server first.
close_window() {
  xdotool windowactivate --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 150); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$2" 2>/dev/null && fail "program still running after the window was closed"
  wait "$2"
  local status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q "Sunucu durduruldu." "$work/out.log" || fail "server was not stopped on close"
}
