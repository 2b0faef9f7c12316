#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present cost nothing.
set -euo pipefail

packages=(
  # Building: compilers, the faster linker, build tools, the libraries and their headers.
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  qt6-base-dev libqt6opengl6-dev
  libpugixml-dev libminizip-dev zlib1g-dev
  libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev
  libgl1-mesa-dev libglu1-mesa-dev libegl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Running the programs and tests: named here even where a package above pulls them in, so
  # that nothing is left to recommendations or to what a machine happens to have.
  # Qt's libraries and platform plugins (xcb, offscreen); fonts through fontconfig.
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6opengl6 libqt6openglwidgets6 libqt6test6
  fontconfig fonts-dejavu-core
  # The GL driver the OpenGL tests draw with (Mesa's software renderer through GLX and EGL).
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libglu1-mesa
  # The virtual X server with its keyboard data, and what xvfb-run calls (xauth, mcookie).
  xvfb xauth x11-xkb-utils xkb-data util-linux
  # What bench/client_demo/measure-demo.sh drives the windows and takes screenshots with.
  xdotool x11-utils x11-apps imagemagick
  unzip
  nftables
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
