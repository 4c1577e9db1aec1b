#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh <build-dir> [--sanitize] [--release] [--unity-tests] [--target <target>]...
#
# --unity-tests compiles the test sources of each folder together in small groups: about a third of the
# CPU time for a one-off build such as CI's, but a change to one test file recompiles its whole group.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:?usage: build.sh <build-dir> [--sanitize] [--release] [--unity-tests] [--target <target>]...}
shift
sanitize=OFF
build_type=RelWithDebInfo
unity_tests=OFF
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --release) build_type=Release ;;
    --unity-tests) unity_tests=ON ;;
    --target) targets+=(--target "${2:?--target takes a target name}"); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

# A clone in another folder hits the same compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# Files touched within the same second as a compile, or carrying __DATE__, still hit the cache.
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
ccache --max-size=5G >/dev/null 2>&1 || true

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DLUMARA_SANITIZE="$sanitize" \
  -DLUMARA_TEST_UNITY="$unity_tests" >/dev/null
# LUMARA_BUILD_JOBS caps the compile jobs on a machine shared with others.
cmake --build "$build_dir" --parallel "${LUMARA_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
