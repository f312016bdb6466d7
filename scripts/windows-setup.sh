#!/usr/bin/env bash
# Setup of the Windows side (called by scripts/windows-test.sh):
#  1. Debian packages for cross-building with MinGW-w64, making the installer
#     (NSIS) and running the programs and tests under Wine (only those that
#     are missing);
#  2. the sources of Dear ImGui, GLFW and FreeType from Debian's own source
#     packages of the same release as the Linux build's, unpacked under
#     build/deps. The system's apt configuration is never touched: the source
#     list, the package lists and the cache of this step live in build/deps/apt.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev nsis
  librsvg2-bin icoutils unicode-data
  libimgui-dev libglfw3-dev libfreetype-dev libgtest-dev fonts-dejavu-core
  curl lftp python3 xvfb openbox x11-utils xdotool imagemagick iproute2 locales
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "windows-setup: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  $sudo env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source package <- the binary package whose release the Linux build uses.
sources=("imgui libimgui-dev" "glfw3 libglfw3-dev" "freetype libfreetype-dev")
deps=build/deps
mkdir -p "$deps"
need=()
for pair in "${sources[@]}"; do
  read -r src bin <<<"$pair"
  version=$(dpkg-query -W -f='${source:Version}' "$bin")
  if [ "$(cat "$deps/$src.version" 2>/dev/null)" != "$version" ] || [ ! -d "$deps/$src" ]; then
    need+=("$src=$version")
  fi
done
[ ${#need[@]} -eq 0 ] && exit 0

# A private source list: the system's Debian entries of this release, as
# deb-src. Both list formats are read: one-line (sources.list, *.list) and
# deb822 (*.sources).
. /etc/os-release
apt_dir=$PWD/$deps/apt
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
suite_re="^${VERSION_CODENAME}(-[a-z]+)?\$"
{
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
} | awk -v re="$suite_re" '
  $1 == "deb" {
    i = 2
    if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
    if ($(i + 1) ~ re) { $1 = "deb-src"; print }
  }' >"$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  awk -v re="$suite_re" '
    function flush() {
      if (stanza != "" && types ~ / deb / && ok && enabled) print stanza "\n"
      stanza = ""; types = ""; ok = 0; enabled = 1
    }
    BEGIN { enabled = 1 }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    {
      line = $0
      if ($1 == "Types:") { $1 = ""; types = $0 " "; line = "Types: deb-src" }
      stanza = stanza (stanza == "" ? "" : "\n") line
      if ($1 == "Enabled:" && $2 == "no") enabled = 0
      if ($1 == "Suites:") for (k = 2; k <= NF; k++) if ($k ~ re) ok = 1
    }
    END { flush() }' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
if ! grep -qs deb-src "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.sources; then
  echo "windows-setup: no Debian ${VERSION_CODENAME} entry in the system's apt sources" >&2
  exit 1
fi

apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
echo "windows-setup: fetching the sources of ${need[*]}"
apt-get "${apt_opts[@]}" -qq update
download=$apt_dir/download
mkdir -p "$download"
for item in "${need[@]}"; do
  src=${item%%=*}
  # The exact release of the Linux build; the archive's newest when it has
  # been superseded there.
  (cd "$download" && { apt-get "${apt_opts[@]}" -qq source --download-only "$item" ||
    apt-get "${apt_opts[@]}" -qq source --download-only "$src"; }) >/dev/null
  dsc=$(ls -t "$download/${src}"_*.dsc | head -1)
  rm -rf "${deps:?}/$src" "$deps/$src.version"
  dpkg-source --no-check -x "$dsc" "$deps/$src" >/dev/null
  basename "$dsc" .dsc | sed "s/^${src}_//" >"$deps/$src.version"
done
rm -rf "$download" "$deps"/*.orig*.tar.*
echo "windows-setup: sources in $deps: $(cd "$deps" && cat ./*.version | tr '\n' ' ')"
