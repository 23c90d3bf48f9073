#!/usr/bin/env bash
# Installs the Debian packages Pelorant needs to build and test; apt-get update
# only runs when something is missing. Sourced by run.sh and test.sh.
set -euo pipefail

PELORANT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev libglx-dev
  libgtest-dev libgmock-dev googletest
  fonts-liberation ieee-data
  shared-mime-info desktop-file-utils libglib2.0-bin
  wireshark-common
  poppler-utils
  # the window tests' own X server, window manager and X tools
  xvfb openbox x11-utils xdotool
)

pelorant_install_deps() {
  local missing=()
  local p
  for p in "${PELORANT_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # As root apt-get runs directly; otherwise through sudo, keeping the
  # non-interactive front end.
  local run=()
  if [ "$(id -u)" -ne 0 ]; then run=(sudo -E); fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${run[@]}" apt-get update -qq
  "${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

pelorant_configure() {
  # pelorant_configure BUILD_DIR [cmake args...]
  # Configures BUILD_DIR when it has no build files yet, or when the arguments
  # differ from those it was last configured with (a changed -D must reach the
  # cache). With no arguments, or the same ones, an existing folder is left
  # as it is.
  local dir=$1; shift
  local stamp="$dir/pelorant-configure-args"
  local args
  args=$(printf '%q ' "$@")
  if [ -f "$dir/build.ninja" ]; then
    [ $# -eq 0 ] && return 0
    [ -f "$stamp" ] && [ "$(<"$stamp")" = "$args" ] && return 0
  fi
  cmake -S . -B "$dir" -G Ninja "$@" || return
  printf '%s\n' "$args" > "$stamp"
}
