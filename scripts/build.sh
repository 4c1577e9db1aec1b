#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh <build-dir> [--sanitize] [--release]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:?usage: build.sh <build-dir> [--sanitize] [--release]}
shift
sanitize=OFF
build_type=RelWithDebInfo
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=ON ;;
    --release) build_type=Release ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done

# A clone in another folder hits the same compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# The test programs use a precompiled header, which the cache takes only with these relaxations.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
ccache --max-size=5G >/dev/null 2>&1 || true

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DLUMARA_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
