#!/usr/bin/env bash
# Installs everything the project builds, tests and runs with, on Debian 12. Run as root (or with sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends $(grep -v '^#' "$root/scripts/packages.txt") >/dev/null
# Node.js with npm: the machine's own when it has one, Debian's otherwise.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  as_root apt-get install -y -qq nodejs npm >/dev/null
fi
# The local stand-in of the platform's services, with its pinned npm packages.
if [ -f "$root/tests/service/package-lock.json" ]; then
  (cd "$root/tests/service" && npm ci --no-audit --no-fund --loglevel=error)
fi
