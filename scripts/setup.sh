#!/usr/bin/env bash
# Installs the Debian packages the project builds with. Does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # the linker the build uses when it is there (CMakeLists.txt falls back to the default one)
  mold
  libboost-dev libboost-regex-dev libboost-container-dev libboost-system-dev
  libssl-dev libicu-dev zlib1g-dev libyaml-cpp-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the reference the JSON parsing benchmark is measured against (benchmark only)
  nlohmann-json3-dev
  # the reference of the XML parsing benchmark only
  libexpat1-dev
  # loaded by yoq at run time for its line editor (prompt, history)
  libedit2
  # the ICMP tests build a router of their own in network namespaces (ip, veth pairs)
  iproute2
  # the reference the HTTP download benchmarks (whole and ranged) are measured against (benchmark only)
  curl
  # the issuing tool whose revocation lists the revocation store is checked against (tests only)
  openssl
  # the UI programs' windows, and the virtual display and key presses their tests run them with
  libgtk-3-dev xvfb xauth xdotool
  # the window manager the screen runs of the UI stack its windows under, as a desktop does
  openbox
  # the UI's full-screen detection reads the window manager's window properties through Xlib
  libx11-dev
  # the main window's web views, and the system opener its links to outside pages go to
  libwebkit2gtk-4.1-dev xdg-utils
  # the layering check and the architecture documents (scripts/check-layering.py, scripts/architecture.py)
  python3
  # the Debian package's test: its maintainer scripts checked, its unit verified (tests only)
  shellcheck systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
