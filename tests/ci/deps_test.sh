#!/usr/bin/env bash
# The set-up script's package installation, with stand-ins for apt-get,
# dpkg-query, sudo and id on PATH: nothing is installed for real.
#   deps_test.sh PATH-TO-deps.sh
set -u
deps=$1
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

[ $failures -eq 0 ]
