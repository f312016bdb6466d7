# Sourced by the bench scripts: installs and runs the FTP servers under test,
# each in the foreground of a background job on 127.0.0.1, with the user
# "bench" / "benchpw" whose folder is $BENCH_HOME. No system service is used.

BENCH_DIR=${BENCH_DIR:-/tmp/tovask-bench}
BENCH_ROOT=$BENCH_DIR/root        # tovask-ftpd's root folder
BENCH_HOME=$BENCH_ROOT/bench      # the bench user's folder, shared by all servers
BENCH_LOGS=$BENCH_DIR/logs
PEER_DIR=/opt/tovask-bench        # peers that cannot be installed side by side
SYSTEM_USER=${TOVASK_BENCH_USER:-tovaskbench}  # for the peers that log in system users
PY=/usr/bin/python3
LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Control ports, and passive ranges: 21 ports for every server, as many as
# tovask-ftpd's fixed 50000-50020, so that all do the same work per port
# (each ended download leaves a TIME_WAIT connection on one of them).
# "raw" is no FTP server: it sends the big file once per connection (raw_sendfile.py).
declare -A CTRL_PORT=([tovask]=55000 [pyftpdlib]=55010 [vsftpd]=55020 [pure-ftpd]=55030
  [proftpd]=55040 [raw]=55050)
declare -A PASV_RANGE=([pyftpdlib]=55100:55120 [vsftpd]=55300:55320 [pure-ftpd]=55500:55520
  [proftpd]=55700:55720)
declare -A SERVER_PID=()

# The login name on each server (the forking peers log in a system user).
login_user() { case $1 in vsftpd | pure-ftpd | proftpd) echo "$SYSTEM_USER" ;; *) echo bench ;; esac; }

log() { echo "[bench] $*" >&2; }

# TOVASK_FTPD, else the newest build/tovask-ftpd or build-*/tovask-ftpd.
find_tovask() {
  if [[ -n ${TOVASK_FTPD:-} ]]; then echo "$TOVASK_FTPD"; return; fi
  local here; here=$(cd "$LIB/../.." && pwd)
  ls -t "$here"/build/tovask-ftpd "$here"/build-*/tovask-ftpd 2>/dev/null | head -n 1
}

# unpack_peer DIR PACKAGE: the package's files under $PEER_DIR/DIR, not installed.
unpack_peer() {
  [[ -x $PEER_DIR/$1/usr/sbin/$1 ]] && return 0
  log "unpacking $2 into $PEER_DIR/$1"
  mkdir -p "$PEER_DIR/debs" && (cd "$PEER_DIR/debs" && apt-get download -qq "$2" >/dev/null 2>&1)
  dpkg -x "$PEER_DIR"/debs/"$2"_*.deb "$PEER_DIR/$1"
}

install_peers() {
  local need=()
  [[ -x /usr/sbin/vsftpd ]] || need+=(vsftpd)
  $PY -c 'import pyftpdlib' 2>/dev/null || need+=(python3-pyftpdlib)
  $PY -c 'import matplotlib' 2>/dev/null || need+=(python3-matplotlib)  # perf_table --svg
  # pure-ftpd and proftpd conflict with vsftpd as packages: they are unpacked
  # beside it, and only their libraries are installed.
  [[ -x $PEER_DIR/pure-ftpd/usr/sbin/pure-ftpd ]] || need+=(libsodium23 libcap2)
  [[ -x $PEER_DIR/proftpd/usr/sbin/proftpd ]] ||
    need+=(libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 libidn2-0 libacl1)
  if ((${#need[@]})); then
    log "installing ${need[*]}"
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
  unpack_peer pure-ftpd pure-ftpd
  unpack_peer proftpd proftpd-core
  mkdir -p /var/run/vsftpd/empty
}

# The system user the forking peers log in, with the bench folder as home.
ensure_system_user() {
  if ! id "$SYSTEM_USER" >/dev/null 2>&1; then
    useradd -M -d "$BENCH_HOME" -s /bin/bash "$SYSTEM_USER"
  fi
  usermod -d "$BENCH_HOME" "$SYSTEM_USER" >/dev/null 2>&1 || true
  # A cheap hash: the bench measures the servers, not the password hash
  # (the system default, yescrypt, costs tens of milliseconds per login).
  echo "$SYSTEM_USER:benchpw" | chpasswd -c SHA512 -s 1000
}

prepare_dirs() {
  mkdir -p "$BENCH_HOME" "$BENCH_LOGS"
  printf 'bench\tbenchpw\tbench\n' >"$BENCH_DIR/users.txt"
}

vsftpd_conf() {
  local range=${PASV_RANGE[vsftpd]}
  cat <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=${CTRL_PORT[vsftpd]}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
pasv_enable=YES
pasv_min_port=${range%:*}
pasv_max_port=${range#*:}
connect_from_port_20=NO
pam_service_name=vsftpd
secure_chroot_dir=/var/run/vsftpd/empty
xferlog_enable=NO
max_clients=0
max_per_ip=0
seccomp_sandbox=NO
CONF
}

# Its compiled-in modules cover FTP, MLSD and system users, so nothing is
# loaded. Defaults kept but for what would measure something else: reverse
# DNS of each client, the anti-timing login delay (mod_delay), the transfer log
# and wtmp records; overwriting is allowed as by the other servers.
proftpd_conf() {
  local range=${PASV_RANGE[proftpd]}
  cat <<CONF
ServerType standalone
DefaultAddress 127.0.0.1
SocketBindTight on
Port ${CTRL_PORT[proftpd]}
PassivePorts ${range%:*} ${range#*:}
User nobody
Group nogroup
Umask 022
AllowOverwrite on
AuthPAM off
AuthOrder mod_auth_unix.c
UseIPv6 off
UseReverseDNS off
DelayEngine off
TransferLog NONE
WtmpLog off
PidFile $BENCH_DIR/proftpd.pid
ScoreboardFile $BENCH_DIR/proftpd.scoreboard
CONF
}

# Client sockets take ephemeral ports, which include the bench's; a connection
# in TIME-WAIT on a control port would make a server without address reuse
# (vsftpd) fail its bind. Such states end within a minute. A restart right
# after the server's own sessions (RESTARTING=1) leaves those behind, which
# every server here rebinds over; it waits only for live connections.
wait_port_free() {
  local filter=()
  ((${RESTARTING:-0})) && filter=(exclude time-wait)
  for _ in $(seq 130); do
    [[ -z $(ss -tanH "${filter[@]}" "( sport = :$1 )" 2>/dev/null) ]] && return 0
    sleep 0.5
  done
}

# start_server NAME: starts it and waits for its greeting.
start_server() {
  local name=$1 port=${CTRL_PORT[$1]} out=$BENCH_LOGS/$1.log
  wait_port_free "$port"
  case $name in
    tovask)
      local bin; bin=$(find_tovask)
      [[ -n $bin ]] || { log "tovask-ftpd not found (set TOVASK_FTPD)"; return 1; }
      "$bin" --bind 127.0.0.1 --port "$port" --root "$BENCH_ROOT" \
        --users "$BENCH_DIR/users.txt" >"$out" 2>&1 &
      ;;
    pyftpdlib)
      local r=${PASV_RANGE[pyftpdlib]}
      $PY "$LIB/pyftpd_peer.py" "$port" "$BENCH_HOME" "${r%:*}" "${r#*:}" >"$out" 2>&1 &
      ;;
    vsftpd)
      ensure_system_user
      vsftpd_conf >"$BENCH_DIR/vsftpd.conf"
      /usr/sbin/vsftpd "$BENCH_DIR/vsftpd.conf" >"$out" 2>&1 &
      ;;
    pure-ftpd)
      ensure_system_user
      # -l unix: system users; -A chroot; -E no anonymous; -H no DNS;
      # -c/-C client limits above the idle-session count; -L listing limits.
      "$PEER_DIR/pure-ftpd/usr/sbin/pure-ftpd" -S "127.0.0.1,$port" \
        -p "${PASV_RANGE[pure-ftpd]}" -l unix -A -E -H -c 2000 -C 2000 \
        -L 100000:8 >"$out" 2>&1 &
      ;;
    proftpd)
      ensure_system_user
      proftpd_conf >"$BENCH_DIR/proftpd.conf"
      # -n: foreground, no daemon; -q: no startup chatter.
      "$PEER_DIR/proftpd/usr/sbin/proftpd" -n -q -c "$BENCH_DIR/proftpd.conf" >"$out" 2>&1 &
      ;;
    raw)
      $PY "$LIB/raw_sendfile.py" "$port" "$BENCH_HOME/big.bin" >"$out" 2>&1 &
      ;;
    *) log "unknown server $name"; return 1 ;;
  esac
  SERVER_PID[$name]=$!
  for _ in $(seq 100); do
    # The raw copy has no greeting: a connection is enough (it sends the file
    # to that connection and drops it when the probe closes).
    if $PY - "$port" "$name" <<'PYEOF' 2>/dev/null; then return 0; fi
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
assert sys.argv[2] == "raw" or s.recv(100).startswith(b"220")
PYEOF
    if ! kill -0 "${SERVER_PID[$name]}" 2>/dev/null; then
      log "$name exited at start; see $out"; tail -5 "$out" >&2; return 1
    fi
    sleep 0.1
  done
  log "$name did not greet on port $port"; return 1
}

# Stops a server we started, by process id. Session processes go first and
# the master reaps them; a session orphaned by its master would stay a zombie.
stop_server() {
  local name=$1 pid=${SERVER_PID[$1]:-}
  [[ -n $pid ]] || return 0
  local tree="$PY -c \"import sys; sys.path.insert(0, '$LIB'); import ftpbench; print(*ftpbench.process_tree($pid)[1:])\""
  local kids; kids=$(eval "$tree" || true)
  [[ -n $kids ]] && kill $kids 2>/dev/null
  for _ in $(seq 50); do [[ -z $(eval "$tree" || true) ]] && break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "SERVER_PID[$name]"
}

# How many sessions the running pure-ftpd admits, up to $1: it refuses the
# next connection with "421 N users (the maximum) ...", a cap that its -c
# option can lower but not raise.
PURE_FTPD_CAP=
pure_ftpd_cap() {
  if [[ -z $PURE_FTPD_CAP ]]; then
    PURE_FTPD_CAP=$($PY - "${CTRL_PORT[pure-ftpd]}" "$1" <<'PYEOF'
import socket, sys
port, most = int(sys.argv[1]), int(sys.argv[2])
held = []
for i in range(most + 1):
    s = socket.create_connection(("127.0.0.1", port), timeout=5,
                                 source_address=(f"127.0.{1 + i // 200}.{1 + i % 200}", 0))
    if not s.recv(200).startswith(b"220"):
        break
    held.append(s)
print(min(len(held), most))
PYEOF
    ) || PURE_FTPD_CAP=$1
    sleep 1  # its session processes of the probe exit before the next scenario counts
    log "pure-ftpd admits $PURE_FTPD_CAP sessions"
  fi
  echo "$PURE_FTPD_CAP"
}

stop_all() {
  for name in "${!SERVER_PID[@]}"; do stop_server "$name"; done
}
