#!/usr/bin/env bash
# A Turkish Windows: Wine with LANG=tr_TR.UTF-8 (ANSI code page 1254) in a
# prefix of its own. The end-to-end client tests run once more against
# tovask-ftpd.exe there, then turkish_test.py (root C:\Paylaşım, a user's
# folder "Müşteri İşleri", names with ı, İ, ş, ğ, ö, ü, ç), then the window
# program, whose log must show such names (SHOTS/window-turkish.png). Wine
# takes the code page from the Linux locale, which must exist or Wine mangles
# non-ASCII arguments itself: it is generated here when missing (as root).
# Runs in namespaces of its own, so port 21 and the tests' ports are its own.
# Usage: turkish_wine.sh TOVASK-FTPD.exe TOVASK-FTP.exe DEFAULT_USER_PASSWORD SHOTS WINEPREFIX
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/window_steps.sh"
enter_namespaces "$0" "$@"
need_namespaces
ftpd=$1
program=$2
password=$3
shots=$4
export WINEPREFIX=$(realpath -m "$5")
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

begin_test turkish_wine

if ! locale -a 2>/dev/null | grep -qix 'tr_TR.utf-\?8'; then
  [ "$(id -u)" -eq 0 ] || fail "the locale tr_TR.UTF-8 is missing; generate it as root"
  echo "turkish_wine: generating the locale tr_TR.UTF-8"
  sed -i 's/^# *tr_TR.UTF-8/tr_TR.UTF-8/' /etc/locale.gen && locale-gen >/dev/null ||
    fail "locale-gen failed"
fi
unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
export LANG=tr_TR.UTF-8

set_up_namespaces
mkdir -p "$shots" "$WINEPREFIX"
# The prefix is brought up with this display as its desktop.
start_display 1920 1200
"$wineserver" -k 2>/dev/null
"$wineserver" -p || fail "wineserver did not start"
"$here/wine_run.sh" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
# Windows as a Turkish user has it: code page 1254 for ANSI text.
acp=$("$here/wine_run.sh" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
  tr -d '\r' | awk '$1 == "ACP" { print $3 }')
[ "$acp" = 1254 ] || fail "the prefix's ANSI code page is '$acp', not 1254"

cat >"$work/tovask-ftpd.wine" <<SCRIPT
#!/bin/sh
exec "$here/wine_run.sh" "$ftpd" "\$@"
SCRIPT
chmod +x "$work/tovask-ftpd.wine"
status=0
for t in "$here/turkish_test.py" "$here/../e2e/ftpd_test.py" "$here/../e2e/clients_test.py"; do
  echo "turkish_wine: $(basename "$t")"
  case $t in
    *turkish_test.py) python3 "$t" "$work/tovask-ftpd.wine" "$WINEPREFIX/drive_c" ;;
    *) python3 "$t" "$work/tovask-ftpd.wine" ;;
  esac || { echo "turkish_wine: $(basename "$t") failed" >&2; status=1; }
done

# The window: the default user makes a folder and uploads into it; the log
# shows both names.
rm -rf "$WINEPREFIX/drive_c/Tovask"
TOVASK_LOG_ECHO=1 "$here/wine_run.sh" "$program" >"$work/out.log" 2>"$work/err.log" &
app=$!
wid=$(find_window "Tovask FTP Server v0.1.0" 300)
[ -n "$wid" ] || fail "no window"
log_in_default_user "$password" 20
printf 'Günaydın\n' >"$work/not.txt"
curl -s -S --ftp-create-dirs --user "tovask:$password" -T "$work/not.txt" \
  "ftp://127.0.0.1:21/$(python3 -c 'from urllib.parse import quote; print(quote("Gölge Işığı/ılık İğne şeker ÇÖÜ.txt"))')" ||
  fail "the upload failed"
wait_for_line "KLASÖR OLUŞTU: Gölge Işığı | 127.0.0.1:" 50 || fail "no folder line in the log"
wait_for_line "YÜKLENDİ: ılık İğne şeker ÇÖÜ.txt | 127.0.0.1:" 50 || fail "no upload line in the log"
[ -f "$WINEPREFIX/drive_c/Tovask/tovask/Gölge Işığı/ılık İğne şeker ÇÖÜ.txt" ] ||
  fail "the file is not on the disk under its name"
sleep 1  # let the lines reach the screen
import -window root "$shots/window-turkish.png" 2>/dev/null || fail "no screenshot"
close_window "$wid" "$app"
[ "$status" -eq 0 ] || exit 1
echo "turkish_wine: ok"
