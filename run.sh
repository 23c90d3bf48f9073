#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Pelorant and starts it with TRACE
# (or the bundled sample trace).
set -euo pipefail
cd "$(dirname "$0")"
source .ci/deps.sh
pelorant_install_deps
pelorant_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
trace=${1:-resources/sample/sample.snoop}
exec build/app/Pelorant "$trace"
