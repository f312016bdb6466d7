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

# Runs the calling script (SCRIPT ARGS...) again in network and mount
# namespaces of its own, unless it already is in them: there the program may
# listen on its default port 21 and passive ports beside any other test, and
# /home is an empty tmpfs, so that a screenshot shows a home folder as a user
# has one (/home/kullanici) and nothing of the machine's. A user other than
# root maps itself to root in a user namespace to do so. Where the system
# refuses namespaces (a container without the right), the script goes on
# without them (TOVASK_OWN_NAMESPACES=none).
enter_namespaces() {
  [ -n "${TOVASK_OWN_NAMESPACES:-}" ] && return 0
  local user=()
  [ "$(id -u)" -ne 0 ] && user=(-r)
  if ! unshare "${user[@]}" -n -m --propagation private true 2>/dev/null; then
    echo "window tests: no namespaces here (unshare refused); on the machine's network" >&2
    export TOVASK_OWN_NAMESPACES=none
    return 0
  fi
  TOVASK_OWN_NAMESPACES=1 exec unshare "${user[@]}" -n -m --propagation private "$@"
}

# For the tests that cannot do without the namespaces: skipped (exit 77, with
# the reason) when there are none.
need_namespaces() {
  [ "${TOVASK_OWN_NAMESPACES:-}" != none ] && return 0
  echo "SKIPPED: the system refuses network and mount namespaces (unshare)"
  exit 77
}

# Inside those namespaces: the loopback up, with socket buffers of at most
# 128 KiB (this namespace's own setting), and the empty /home. Loopback's
# default buffers take some 13 MB of a download at once, so a slowed client's
# count would jump and stall, and a cut-off client would first read all that.
# Sets user_home: /home/kullanici, or without namespaces a scratch folder.
set_up_namespaces() {
  if [ "${TOVASK_OWN_NAMESPACES:-}" = none ]; then
    user_home=$work/home
    mkdir -p "$user_home"
    return 0
  fi
  ip link set lo up || fail "no loopback in the network namespace"
  echo "4096 65536 131072" >/proc/sys/net/ipv4/tcp_rmem &&
    echo "4096 65536 131072" >/proc/sys/net/ipv4/tcp_wmem || fail "cannot set the socket buffers"
  mount -t tmpfs -o mode=755 tmpfs /home || fail "cannot mount a tmpfs on /home"
  user_home=/home/kullanici
  mkdir -p "$user_home"
}

# Scrolls the window's page to its end, where the sessions card is, with the
# mouse wheel over the page's margin below the settings card (no scroll area
# of its own there).
scroll_to_bottom() {
  local width height
  read -r width height < <(xdotool getdisplaygeometry)
  xdotool mousemove $((width / 6)) $((height - 100))
  sleep 0.2
  xdotool click --repeat 15 --delay 30 5
  sleep 0.5
}

# Prints "LEFT RIGHT Y FRACTION" of the first progress bar that SHOT shows;
# nothing (and false) when it shows none.
first_bar() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/window_pixels.py" bar "$1" | head -1 | grep .
}

# The sessions card end to end, once the server runs with the default user,
# whose folder is FOLDER (as the test sees it): a download slowed by the
# client shows a row whose bar grows between two screenshots (the first is
# SHOT, the second SHOT with -2, taken within 20 s); a click on the row's
# "Bağlantıyı Kes" ends the client with an error, the cut-off line reaches
# the log and the row goes (SHOT with -after). The page is scrolled to its
# end to show the card. The client (paced_download.py) reads in small pieces
# at a steady pace, so it meets the cut-off at its next read; 60 s after the
# click is a bound for a slow machine.
# PASSWORD FOLDER SHOT
cut_off_slow_download() {
  local password=$1 folder=$2 shot=$3 wait=60 pixels
  pixels="python3 $(dirname "${BASH_SOURCE[0]}")/window_pixels.py"
  import -window root "$work/before.png" 2>/dev/null || fail "no screenshot"
  first_bar "$work/before.png" >/dev/null && fail "a progress bar before any transfer"

  # 16 MiB at 200 KiB/s: over a minute, longer than the test takes to cut
  # it off.
  truncate -s 16M "$folder/yedek-arşiv.zip" || fail "cannot write the file"
  python3 "$(dirname "${BASH_SOURCE[0]}")/paced_download.py" 21 tovask "$password" \
    "yedek-arşiv.zip" "$work/got.zip" $((200 << 10)) 2>"$work/client.log" &
  local client=$! bar1="" bar2=""
  for _ in $(seq 40); do
    sleep 0.5
    scroll_to_bottom
    import -window root "$shot" 2>/dev/null
    bar1=$(first_bar "$shot") && break
  done
  [ -n "$bar1" ] || fail "no progress bar while the download runs"
  # The server counts what the socket takes, and a full socket takes more
  # only once the client has read a good part of it: a few seconds apart.
  local l1 r1 y1 f1 l2 r2 y2 f2 grown=""
  read -r l1 r1 y1 f1 <<<"$bar1"
  for _ in $(seq 20); do
    sleep 1
    import -window root "${shot%.png}-2.png" 2>/dev/null
    bar2=$(first_bar "${shot%.png}-2.png") || fail "the progress bar went before the cut-off"
    read -r l2 r2 y2 f2 <<<"$bar2"
    [ "$l1 $r1 $y1" = "$l2 $r2 $y2" ] || fail "the bar moved: $bar1 / $bar2"
    # At least three pixels more: a bar redrawn at the same width fails.
    python3 -c "import sys; sys.exit(not ($f2 - $f1) * ($r1 - $l1) >= 3)" && grown=yes && break
  done
  echo "window: the bar at y=$y1 filled $f1, later $f2"
  [ -n "$grown" ] || fail "the bar did not grow in 20 s: $f1, then $f2"
  kill -0 "$client" 2>/dev/null || fail "the client ended before the cut-off"

  local button x y
  button=$($pixels button "${shot%.png}-2.png") || fail "no Bağlantıyı Kes button beside the bar"
  read -r x y <<<"$button"
  xdotool mousemove "$x" "$y"
  sleep 0.3  # hovered for a frame before the press
  xdotool click 1
  echo "window: clicked at $x,$y at $(date +%T)"
  for _ in $(seq $((wait * 10))); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$client" 2>/dev/null; then
    import -window root "${shot%.png}-failed.png" 2>/dev/null
    fail "the client still runs $wait s after the cut-off"
  fi
  wait "$client"
  local status=$?
  [ "$status" -ne 0 ] || fail "the cut-off client ended without an error"
  echo "window: the client ended with status $status: $(cat "$work/client.log")"
  [ "$(stat -c %s "$work/got.zip")" -lt $((16 << 20)) ] || fail "the whole file arrived"
  wait_for_line "BAĞLANTI KESİLDİ: tovask (127.0.0.1:" 50 || fail "no cut-off line in the log"

  sleep 1  # a few frames without the session
  scroll_to_bottom
  import -window root "${shot%.png}-after.png" 2>/dev/null
  first_bar "${shot%.png}-after.png" >/dev/null && fail "the transfer's row is still shown"
  $pixels frame-at "$x" "$y" "${shot%.png}-after.png" && fail "the session's row is still shown"
  return 0
}

# The test's scratch folder ($work), the processes it starts ($pids) and its
# end: at exit a Wine server it named ($wineserver) is stopped, the processes
# killed and the folder removed; fail reports with the program's output.
begin_test() {
  test_name=$1
  work=$(mktemp -d)
  pids=()
  trap end_test EXIT
}
end_test() {
  [ -n "${wineserver:-}" ] && "$wineserver" -k 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
fail() {
  echo "$test_name: $*" >&2
  echo "--- program output" >&2
  cat "$work/out.log" "$work/err.log" >&2 2>/dev/null
  exit 1
}
