#!/usr/bin/env bash
# The set-up script: package installation and configuring, with stand-ins for
# apt-get, dpkg-query, sudo, id and cmake on PATH: nothing is installed or
# configured for real.
#   deps_test.sh PATH-TO-deps.sh
set -u
deps=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# stand-ins: dpkg-query knows every package but those in $STUB_MISSING; id
# answers $STUB_UID; apt-get and sudo write their command lines to the log.
make_stubs() {
  local bin=$1 with_sudo=$2
  mkdir -p "$bin"
  ln -s "$(command -v grep)" "$bin/grep"
  cat > "$bin/dpkg-query" <<'STUB'
#!/bin/bash
pkg=${!#}
for m in $STUB_MISSING; do [ "$m" = "$pkg" ] && exit 1; done
printf 'install ok installed'
STUB
  cat > "$bin/id" <<'STUB'
#!/bin/bash
[ "$1" = "-u" ] && echo "$STUB_UID"
STUB
  cat > "$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* [frontend=${DEBIAN_FRONTEND:-}]" >> "$STUB_LOG"
STUB
  if [ "$with_sudo" = yes ]; then
    cat > "$bin/sudo" <<'STUB'
#!/bin/bash
echo "sudo $*" >> "$STUB_LOG"
[ "$1" = "-E" ] && shift
exec "$@"
STUB
  fi
  chmod +x "$bin"/*
}

# run_case NAME UID WITH_SUDO MISSING EXPECTED-LOG
run_case() {
  local name=$1 uid=$2 with_sudo=$3 missing=$4 expected=$5
  local dir="$work/$name"
  make_stubs "$dir/bin" "$with_sudo"
  : > "$dir/log"
  local out rc
  out=$(PATH="$dir/bin" STUB_UID=$uid STUB_MISSING=$missing STUB_LOG="$dir/log" \
        /bin/bash -c 'source "$1" && pelorant_install_deps' _ "$deps" 2>&1)
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: exit status $rc"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [ "$(cat "$dir/log")" != "$expected" ]; then
    echo "FAIL $name: commands run were"; cat "$dir/log"
    echo "expected"; echo "$expected"
    failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

run_case root_without_sudo 0 no "cmake ninja-build" \
"apt-get update -qq [frontend=noninteractive]
apt-get install -y --no-install-recommends cmake ninja-build [frontend=noninteractive]"

run_case user_with_sudo 1000 yes "fonts-liberation" \
"sudo -E apt-get update -qq
apt-get update -qq [frontend=noninteractive]
sudo -E apt-get install -y --no-install-recommends fonts-liberation
apt-get install -y --no-install-recommends fonts-liberation [frontend=noninteractive]"

run_case nothing_missing 1000 yes "" ""

# Configuring: a stand-in cmake logs its arguments and writes build.ninja into
# the -B folder (or fails when $STUB_CMAKE_FAIL is set, as a real failed
# re-configure leaves the old build files). One build folder goes through the
# calls in order; each row gives the arguments and the cmake run expected.
configure_bin="$work/configure/bin"
mkdir -p "$configure_bin"
cat > "$configure_bin/cmake" <<'STUB'
#!/bin/bash
echo "cmake $*" >> "$STUB_LOG"
[ -n "${STUB_CMAKE_FAIL:-}" ] && exit 1
while [ $# -gt 0 ]; do
  if [ "$1" = "-B" ]; then mkdir -p "$2" && : > "$2/build.ninja"; fi
  shift
done
STUB
chmod +x "$configure_bin/cmake"

# configure_case NAME FAIL EXPECTED-STATUS EXPECTED-LOG ARGS...
configure_case() {
  local name=$1 fail=$2 expected_rc=$3 expected=$4; shift 4
  local log="$work/configure/log"
  : > "$log"
  local out rc
  out=$(cd "$work/configure" && PATH="$configure_bin:$PATH" STUB_LOG="$log" STUB_CMAKE_FAIL=$fail \
        /bin/bash -c 'source "$1"; shift; pelorant_configure "$@"' _ "$deps" b "$@" 2>&1)
  rc=$?
  if [ $rc -ne "$expected_rc" ]; then
    echo "FAIL configure $name: exit status $rc, expected $expected_rc"; echo "$out"
    failures=$((failures + 1)); return
  fi
  if [ "$(cat "$log")" != "$expected" ]; then
    echo "FAIL configure $name: commands run were"; cat "$log"
    echo "expected"; echo "$expected"
    failures=$((failures + 1)); return
  fi
  echo "ok   configure $name"
}

configure_case fresh_folder "" 0 "cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=Debug" -DCMAKE_BUILD_TYPE=Debug
configure_case same_arguments_again "" 0 "" -DCMAKE_BUILD_TYPE=Debug
configure_case no_arguments_keeps_folder "" 0 ""
configure_case changed_define "" 0 "cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORANT_SANITIZE=ON" \
  -DCMAKE_BUILD_TYPE=Debug -DPELORANT_SANITIZE=ON
configure_case argument_with_space "" 0 "cmake -S . -B b -G Ninja -DCMAKE_CXX_FLAGS=-O1 -g" "-DCMAKE_CXX_FLAGS=-O1 -g"
configure_case split_differently "" 0 "cmake -S . -B b -G Ninja -DCMAKE_CXX_FLAGS=-O1 -g" -DCMAKE_CXX_FLAGS=-O1 -g
configure_case failed_run 1 1 "cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=Release" -DCMAKE_BUILD_TYPE=Release
configure_case retried_after_failure "" 0 "cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=Release" -DCMAKE_BUILD_TYPE=Release
configure_case recorded_after_retry "" 0 "" -DCMAKE_BUILD_TYPE=Release

[ $failures -eq 0 ]
