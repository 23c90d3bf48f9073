#!/bin/sh
# Writes a reader fuzz seed: the format code as one byte, then a small trace
# file of that format.  Usage: make_fuzz_seeds.sh CODE FIXTURE SEED-NAME
# (the seed goes to fuzz/corpus/fuzz_readers/SEED-NAME). Without arguments
# it writes the seeds of the NetMon, NetXRay and snoop/Shomiti fixtures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz/corpus/fuzz_readers"
mkdir -p "$out"

seed() {
  code=$1 fixture=$2 name=$3
  printf "$(printf '\\%03o' "$code")" > "$out/$name"
  cat "$fixture" >> "$out/$name"
}

if [ $# -eq 3 ]; then
  seed "$1" "$2" "$3"
  exit 0
fi
d="$root/tests/data"
seed 8 "$d/netmon/eth-netmon1.cap" netmon1-eth
seed 8 "$d/netmon/tr-netmon1.cap" netmon1-tr
seed 9 "$d/netmon/eth-netmon2.cap" netmon2-eth
seed 10 "$d/netxray/eth-netxray11.cap" netxray11-eth
seed 10 "$d/netxray/eth-netxray20.cap" netxray20-eth
seed 10 "$d/netxray/tr-netxray20.cap" netxray20-tr
seed 10 "$d/netxray/wrapped.cap" netxray-wrapped
seed 10 "$d/netxray/ticks.cap" netxray-ticks
seed 10 "$d/netxray/wan-ff.cap" netxray-wan
seed 15 "$d/snoop/eth-snoop.snoop" snoop-eth
seed 15 "$d/snoop/tr-snoop.snoop" snoop-tr
seed 16 "$d/snoop/shomiti.cap" shomiti-eth
