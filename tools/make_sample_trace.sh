#!/usr/bin/env bash
# The sample trace bundled with the program (resources/sample/sample.snoop),
# written by the project's own generator: TCP/UDP client/server traffic,
# IPX/NCP, NetBIOS, SAP, some errors and retransmissions. Run from the
# repository root after building gen_trace into ./build.
set -euo pipefail
build/tools/gen_trace --frames 3000 --errors --format snoop resources/sample/sample.snoop
