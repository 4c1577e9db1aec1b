#!/usr/bin/env bash
# Installs everything the project builds, tests and runs with, on Debian 12. Run as root (or with sudo).
# The packages are those of scripts/packages.txt, and Node.js with npm from Debian when the machine has no
# node and npm of its own; then the local service's npm packages (npm ci in tests/service). While another
# package manager runs (an unattended upgrade, another apt-get, this script started beside scripts/demo.sh or
# scripts/test.sh), it waits its turn, up to APT_LOCK_TIMEOUT seconds (600).
#
#   bash scripts/install-deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
plain_arguments 0 0 "$@"
source "$(dirname "$0")/package-manager.sh"

export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends $(grep -v '^#' "$root/scripts/packages.txt") >/dev/null
# Node.js with npm: the machine's own when it has one, Debian's otherwise.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt_get install -y -qq nodejs npm >/dev/null
fi
# The local stand-in of the platform's services, with its pinned npm packages.
if [ -f "$root/tests/service/package-lock.json" ]; then
  echo "npm installs the local service's packages into tests/service/node_modules:"
  (cd "$root/tests/service" && npm ci --no-audit --no-fund --update-notifier=false --loglevel=error) | sed '/^[[:space:]]*$/d; s/^/  npm: /'
fi
