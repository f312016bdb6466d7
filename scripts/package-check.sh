#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks it with lintian (no
# errors allowed), the desktop entry and the AppStream metadata with their
# validators, lists it, and installs it into a throwaway root to check its
# licence, its example systemd unit (systemd-analyze), and that its install
# step lets an ordinary user's server listen on port 21 with a users file set
# up as the unit's comments say.
# Usage: package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/*.deb)
echo "package-check: $deb"
dpkg-deb --field "$deb" Package Version Depends
# The dependencies come from the libraries the programs really link.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libglfw3 libicu libssl libfmt libcap2-bin; do
  [[ $depends == *"$lib"* ]] || { echo "package-check: Depends lacks $lib" >&2; exit 1; }
done
dpkg-deb --contents "$deb" | awk '{print $1, $6}'

# Root is warned against running lintian; the warning is all it would say.
lintian --fail-on error "$deb" 2>&1 | { grep -v "^running with root" || true; }
desktop-file-validate "$build"/data/tovask-ftp.desktop
appstreamcli validate --no-net --pedantic "$build"/data/*.metainfo.xml >/dev/null

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
dpkg-deb --extract "$deb" "$work/root"
dpkg-deb --control "$deb" "$work/control"
DPKG_ROOT="$work/root" sh "$work/control/postinst" configure
for program in tovask-ftp tovask-ftpd; do
  caps=$(getcap "$work/root/usr/bin/$program")
  [[ $caps == *"cap_net_bind_service=ep" ]] || { echo "package-check: $program: '$caps'" >&2; exit 1; }
done

# One licence: the copyright file's MIT text is LICENSE's, and it is the
# licence of every file; the AppStream metadata names the same.
doc=$work/root/usr/share/doc/tovask-ftp
# (The text is the stand-alone paragraph: "License: MIT" after a blank line.)
awk 'text && /^$/ { exit } text { sub(/^ /, ""); sub(/^\.$/, ""); print }
     prev == "" && /^License: MIT$/ { text = 1 } { prev = $0 }' "$doc/copyright" >"$work/mit"
tail -n +5 LICENSE | diff - "$work/mit" || { echo "package-check: copyright's MIT text is not LICENSE's" >&2; exit 1; }
if grep '^License:' "$doc/copyright" | grep -qv 'License: MIT$'; then
  echo "package-check: copyright names another licence" >&2
  exit 1
fi
grep -q '<project_license>MIT</project_license>' "$work"/root/usr/share/metainfo/*.metainfo.xml

# The example unit where an administrator puts it, verified against the
# package's files (its own errors; systemd's targets are not in this root),
# and its sandbox's score, offline since systemd need not be running here.
mkdir -p "$work/root/etc/systemd/system"
cp "$doc/examples/tovask-ftpd.service" "$work/root/etc/systemd/system/"
systemd-analyze verify --recursive-errors=no --root="$work/root" tovask-ftpd.service
systemd-analyze security --offline=true --root="$work/root" tovask-ftpd.service |
  grep 'Overall exposure level' | sed 's/^→ /package-check: /'

# The capability in use: the packaged runner as nobody on port 21.
if [ "$(id -u)" -ne 0 ]; then
  echo "package-check: not root, so port 21 as an ordinary user is not tried"
  echo "package-check: ok"
  exit 0
fi
# As the unit runs it: the users file is root's, readable by the server's
# group, and accepted without a warning.
install -d -o nobody "$work/srv"
printf 'ali\tŞifre1\tali\n' >"$work/users"
chown root:nogroup "$work/users"
chmod 640 "$work/users"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  "$work/root/usr/bin/tovask-ftpd" --bind 127.0.0.1 --port 21 --root "$work/srv" \
  --users "$work/users" >"$work/out.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "Sunucu aktif\|HATA" "$work/out.log" && break; sleep 0.1; done
grep -q "Sunucu aktif" "$work/out.log" || { cat "$work/out.log" >&2; exit 1; }
if grep -q "users file" "$work/out.log"; then cat "$work/out.log" >&2; exit 1; fi
curl -sS --max-time 10 --user "ali:Şifre1" -T /etc/hostname "ftp://127.0.0.1:21/kimlik.txt"
cmp /etc/hostname "$work/srv/ali/kimlik.txt"
[ "$(stat -c %U "$work/srv/ali/kimlik.txt")" = nobody ]
echo "package-check: ok"
