#!/usr/bin/env bash
# Installs what Tessaly needs to build, run and test on Debian 12.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-multimedia-dev qt6-image-formats-plugins qt6-svg-dev qt6-httpserver-dev
  qt6-websockets-dev qt6-qpa-plugins libqt6svg6
  qt6-xdgdesktopportal-platformtheme qt6-gtk-platformtheme
  qtkeychain-qt6-dev qcoro-qt6-dev
  ffmpeg
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  fonts-myanmar fonts-noto-core fonts-noto-color-emoji
  xvfb xauth
  gnome-keyring dbus dbus-x11 libsecret-tools
  clang-14 libclang-rt-14-dev
  espeak-ng python3
  libicu-dev zlib1g-dev libdeflate-dev gstreamer1.0-tools gstreamer1.0-x libswscale-dev libavutil-dev
  dpkg-dev binutils file lintian desktop-file-utils appstream bash-completion
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
