#!/usr/bin/env bash
# Builds the runtime's test program with ThreadSanitizer and runs the threaded tests of the event loops,
# channels, sockets, host resolver, TLS, proxies, HTTP connections and their throughput monitor once. Not
# part of CI (a separate, slower build).
#   scripts/tsan.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
plain_arguments 0 1 "$@"
build_dir=${1:-$root/build/tsan}

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
flags="-fsanitize=thread -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARA_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build_dir" --target lumara_runtime_tests --parallel 2

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export LUMARA_SOURCE_DIR="$root"
"$build_dir/runtime/lumara_runtime_tests" \
  --gtest_filter='EventLoop*:Channel*:IoLibrary*:ClientBootstrap*:TlsPeer*:TlsOptions*:Http1*:*Http2*:ProxyPeers*:ConnectionManager*:ConnectionMonitor*:HostResolver*:L4Proxy*:RetryStrategy*:ExponentialBackoff*:SocketServer*:SocketOffLoopThread*:HttpConnectionChannelHandler*:AuthHttp*'
cmake --build "$build_dir" --target lumara_driver_tests --parallel 2 && "$build_dir/src/lumara_driver_tests" --gtest_filter='StatementLock*:Cancellation*:DiagnosticManager*'
