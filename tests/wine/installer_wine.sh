#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh Wine prefix of its own (a new
# machine): an older version installed silently, then this one over it (one
# "Apps & features" entry, the new version, the build's files); the Start-menu
# shortcut and the registry entry; the firewall rules asked of netsh; the
# installed tovask-ftpd.exe serving a real FTP client, and neither installer
# nor uninstaller touching it while it runs; a silent uninstall that takes all
# of that back and leaves the served folder C:\Tovask and its files.
# Usage: installer_wine.sh SETUP.exe MAKENSIS INSTALLER.nsi STAGE_DIR WINEPREFIX PORT
set -uo pipefail
setup=$1
makensis=$2
nsi=$3
stage=$4
export WINEPREFIX=$5
port=$6
here=$(dirname "$0")
# Wine's netsh does nothing but name its arguments as a "fixme": that line is
# how the test sees the firewall rules the installer asks for.
export WINEDEBUG=-all,fixme+netsh
# winemenubuilder would write the shortcut's menu files into this machine's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TovaskFTPServer'
drive_c=$WINEPREFIX/drive_c
instdir="$drive_c/Program Files/Tovask FTP Server"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tovask FTP Sunucusu.lnk"

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  "$wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "installer_wine: $*" >&2
  exit 1
}

# One value of the entry, or nothing when the entry or the value is missing.
reg_value() {
  "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

# How many uninstall entries carry this product's name.
entries() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -c 'DisplayName *REG_SZ *Tovask FTP Server$'
}

# A silent install: the installer waits for its own end.
install() {
  "$wine" "$1" /S >"$work/install.log" 2>&1 || fail "$1 /S exited $?"
}

# The netsh calls that a log shows, one per line, their arguments joined by '|'.
netsh_calls() {
  grep -a 'fixme:netsh:.*netsh\.exe" L"' "$1" |
    sed 's/.*netsh\.exe" L"//; s/"$//; s/" L"/|/g; s/\\\\/\\/g' | grep "$2"
}
rule() {
  local head="advfirewall|firewall|$1|rule|name=Tovask FTP Server ($2)|dir=in"
  local program="program=C:\\Program Files\\Tovask FTP Server\\$2"
  case $1 in
  add) echo "$head|action=allow|protocol=TCP|localport=21,50000-50020|$program|enable=yes|profile=any" ;;
  delete) echo "$head|$program" ;;
  esac
}

# The uninstaller runs a copy of itself and returns at once: its last steps
# remove uninstall.exe and the entry.
wait_uninstalled() {
  for _ in $(seq 600); do
    [ ! -e "$instdir/uninstall.exe" ] && [ "$(entries)" = 0 ] && return
    sleep 0.1
  done
  fail "the uninstaller did not finish"
}

# A fresh prefix; the server of the last one first, which a run cut short
# may have left behind.
"$wineserver" -k 2>/dev/null
rm -rf "${WINEPREFIX:?}"
mkdir -p "$WINEPREFIX"
"$wineserver" -p || fail "wineserver did not start"
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"

# An older version from the same script.
"$makensis" -V2 -DVERSION=0.0.1 "-DOUTFILE=$work/old-setup.exe" "$nsi" >"$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log" >&2; fail "makensis of the older version failed"; }
install "$work/old-setup.exe"
[ "$(reg_value DisplayVersion)" = 0.0.1 ] || fail "the older version's entry: $(reg_value DisplayVersion)"
echo "changed by hand" >>"$instdir/README.txt"

install "$setup"
[ "$(entries)" = 1 ] || fail "$(entries) uninstall entries after the upgrade, not 1"
for f in tovask-ftp.exe tovask-ftpd.exe README.txt; do
  cmp -s "$stage/$f" "$instdir/$f" || fail "installed $f is not the build's"
done
[ -f "$instdir/uninstall.exe" ] || fail "no uninstall.exe"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
# A shell link holds its target's path as UTF-16 text.
strings -el "$shortcut" | grep -qF 'Tovask FTP Server\tovask-ftp.exe' ||
  fail "the shortcut does not start tovask-ftp.exe"

expect() {
  local value
  value=$(reg_value "$1")
  [ "$value" = "$2" ] || fail "$1 is '$value', not '$2'"
}
version=$(sed -n 's/^ *!define VERSION "\(.*\)"$/\1/p' "$nsi")
winst='C:\Program Files\Tovask FTP Server'
expect DisplayName "Tovask FTP Server"
expect DisplayVersion "$version"
expect Publisher "Tovask"
expect DisplayIcon "$winst\\tovask-ftp.exe,0"
expect InstallLocation "$winst"
expect UninstallString "\"$winst\\uninstall.exe\""
expect QuietUninstallString "\"$winst\\uninstall.exe\" /S"

# An inbound rule per program, for the default control port and the passive
# ports (Wine has no firewall: what Windows would be asked is checked here).
expected=$(rule add tovask-ftp.exe; rule add tovask-ftpd.exe)
[ "$(netsh_calls "$work/install.log" '|add|')" = "$expected" ] ||
  fail "firewall rules asked: $(netsh_calls "$work/install.log" .)"

# The installed runner serves a client: a login, then a file's size read over
# the control connection (the product's fixed passive ports are not this
# test's to take).
mkdir -p "$work/root/ali"
printf 'merhaba dünya\n' >"$work/root/ali/merhaba.txt"
printf 'ali\tSifre1\tali\n' >"$work/users.txt"
"$here/wine_run.sh" "$instdir/tovask-ftpd.exe" --bind 127.0.0.1 --port "$port" \
  --root "$work/root" --users "$work/users.txt" >"$work/ftpd.log" 2>&1 &
server=$!
for _ in $(seq 300); do
  grep -q "Sunucu aktif\.\|HATA:" "$work/ftpd.log" && break
  sleep 0.1
done
grep -q "Sunucu aktif\." "$work/ftpd.log" || { cat "$work/ftpd.log" >&2; fail "the installed runner did not start"; }
curl -sS --max-time 20 -u ali:Sifre1 -o "$work/merhaba.got" "ftp://127.0.0.1:$port/merhaba.txt" ||
  fail "curl failed to download from the installed runner"
cmp -s "$work/root/ali/merhaba.txt" "$work/merhaba.got" ||
  fail "the installed runner sent other bytes than merhaba.txt holds"

# While a program runs, its file cannot be replaced or deleted: the installer
# and the uninstaller refuse to begin and change nothing. The uninstaller is
# run in place (_?=) so that its status is its own, from a batch file so that
# its folder reaches it unquoted.
"$wine" "$setup" /S >"$work/install.log" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "the installer over a running tovask-ftpd.exe exited $status, not 2"
printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$winst" "$winst" >"$drive_c/uninstall-here.bat"
"$wine" cmd /c 'C:\uninstall-here.bat' >"$work/uninstall.log" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "the uninstaller beside a running tovask-ftpd.exe exited $status, not 2"
for f in tovask-ftp.exe tovask-ftpd.exe README.txt; do
  cmp -s "$stage/$f" "$instdir/$f" || fail "$f changed while the program was running"
done
[ -f "$instdir/uninstall.exe" ] || fail "uninstall.exe went while the program was running"
[ "$(entries)" = 1 ] || fail "the entry went while the program was running"

kill -TERM "$server"  # wine_run.sh hands it on as Ctrl+C
wait "$server"
status=$?
server=""
[ "$status" -eq 0 ] || fail "the installed runner exited $status on its stop"
grep -q "BAĞLANDI: ali" "$work/ftpd.log" || fail "no login in the runner's log"

# The user's files in the default served folder, C:\Tovask.
mkdir -p "$drive_c/Tovask/tovask"
echo "kalsın" >"$drive_c/Tovask/tovask/not.txt"

"$wine" "$instdir/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "uninstall.exe /S exited $?"
wait_uninstalled
[ -e "$instdir" ] && fail "the install folder is still there: $(ls "$instdir")"
[ -e "$shortcut" ] && fail "the Start-menu shortcut is still there"
[ "$(entries)" = 0 ] || fail "the uninstall entry is still there"
expected=$(rule delete tovask-ftp.exe; rule delete tovask-ftpd.exe)
[ "$(netsh_calls "$work/uninstall.log" .)" = "$expected" ] ||
  fail "firewall calls of the uninstaller: $(netsh_calls "$work/uninstall.log" .)"
[ -d "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" ] || fail "the Start menu's folder went too"
[ "$(cat "$drive_c/Tovask/tovask/not.txt" 2>/dev/null)" = "kalsın" ] || fail "C:\\Tovask lost the user's file"

# Installed again: a file the user left in the install folder stays, and so
# does the folder.
install "$setup"
echo "benim" >"$instdir/notlar.txt"
"$wine" "$instdir/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "uninstall.exe /S exited $?"
wait_uninstalled
for f in tovask-ftp.exe tovask-ftpd.exe README.txt uninstall.exe; do
  [ -e "$instdir/$f" ] && fail "$f is still installed"
done
[ "$(cat "$instdir/notlar.txt" 2>/dev/null)" = "benim" ] || fail "the user's file in the install folder went"
echo "installer_wine: ok"
