#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh <build-dir> [--sanitize] [--release] [--target <target>]...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:?usage: build.sh <build-dir> [--sanitize] [--release] [--target <target>]...}
shift
sanitize=OFF
build_type=RelWithDebInfo
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --release) build_type=Release ;;
    --target) targets+=(--target "${2:?--target takes a target name}"); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

# A clone in another folder hits the same compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# The test programs use a precompiled header, which the cache takes only with these relaxations.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
ccache --max-size=5G >/dev/null 2>&1 || true

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DLUMARA_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
