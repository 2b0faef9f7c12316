#!/usr/bin/env bash
# Installs what the project needs, builds it in Release, prepares a demo folder
# for the simulator and starts the simulator and the client against it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIN_TESTS=OFF -DTAVIN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

bin="$build/bin"
if [ ! -x "$bin/Morlet" ] || [ ! -x "$bin/Tavin" ]; then
  echo "Built the libraries in $bin; the programs are not part of this build."
  exit 0
fi
exec ./scripts/run-demo.sh "$bin"
