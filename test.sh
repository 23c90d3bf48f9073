#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Pelorant and runs every test: the
# plain build, then the same tests under ASan + UBSan, then each fuzz target
# for a bounded time.
set -uo pipefail
cd "$(dirname "$0")"
source .ci/deps.sh
pelorant_install_deps || exit 1

JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
status=0
summary=()

run_suite() {
  # run_suite NAME BUILD_DIR [cmake args...]
  local name=$1 dir=$2; shift 2
  pelorant_configure "$dir" "$@" || { summary+=("$name: configure FAILED"); status=1; return; }
  if ! cmake --build "$dir" -j "$JOBS"; then
    summary+=("$name: build FAILED"); status=1; return
  fi
  local log="$dir/ctest.log"
  if (cd "$dir" && ctest -j "$JOBS" --output-on-failure --timeout 1200) 2>&1 | tee "$log"; then
    summary+=("$name: $(grep -E 'tests passed' "$log" | tail -n 1)")
  else
    summary+=("$name: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
    status=1
  fi
}

run_suite "tests" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite "tests (ASan+UBSan)" build-asan -DCMAKE_BUILD_TYPE=Debug -DPELORANT_SANITIZE=ON

# Fuzz targets: Clang + libFuzzer, engine core only.
if pelorant_configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORANT_FUZZ=ON \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
   && cmake --build build-fuzz -j "$JOBS"; then
  fuzzed=0; fuzz_failed=0
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    work="build-fuzz/corpus-$name"
    rm -rf "$work"; mkdir -p "$work"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
    [ -d "fuzz/corpus/common" ] && seeds+=("fuzz/corpus/common")
    [ -d "../shared/corpus/tcpdump-tests" ] && seeds+=("../shared/corpus/tcpdump-tests")
    echo "== fuzzing $name for ${FUZZ_SECONDS}s"
    if ASAN_OPTIONS=detect_leaks=1 "$target" "$work" "${seeds[@]}" \
         -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
         -max_len=70000 -print_final_stats=1 > "build-fuzz/$name.log" 2>&1; then
      fuzzed=$((fuzzed + 1))
    else
      fuzz_failed=$((fuzz_failed + 1)); status=1
      echo "FUZZ FAILURE in $name:"; tail -n 60 "build-fuzz/$name.log"
    fi
  done
  summary+=("fuzz: $fuzzed targets clean, $fuzz_failed failed")
else
  summary+=("fuzz: build FAILED"); status=1
fi

echo
echo "==== Summary ===="
printf '%s\n' "${summary[@]}"
exit $status
