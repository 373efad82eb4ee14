#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ZP_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZP_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZP_BUILD_TYPE:-RelWithDebInfo} \
  -DZP_WERROR=${ZP_WERROR:-ON} "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
