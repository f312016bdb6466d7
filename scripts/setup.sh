#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libasio-dev libfmt-dev libicu-dev libssl-dev libgtest-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libfreetype-dev fonts-dejavu-core
  g++-mingw-w64-x86-64-posix
  curl lftp python3 xvfb openbox x11-utils xdotool imagemagick iproute2
  # Installation and the Debian package (icons, checks, the port-21 capability).
  librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream libcap2-bin
  # systemd-analyze, to verify the example unit; wrestool, to read the
  # resources of the Windows programs.
  systemd icoutils
  # More FTP clients for the end-to-end client table.
  ncftp tnftp
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
