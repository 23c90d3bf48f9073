#!/usr/bin/env bash
# The window tests on a real X server with a real window manager: an Xvfb on
# a free display with openbox managing it, and every line of the list run
# there under Qt's xcb platform. A line that asks for another desktop (a
# screen size, no window manager, or openbox keeping a margin free at the
# top) runs on a display of its own, started for it and stopped after it.
#   run_desktop_tests.sh BUILD_DIR LIST
# Exits 77 (skipped) when Xvfb, openbox, xprop or xdotool is missing; the
# set-up installs them, so CI never skips.
set -u
build=$1
list=$2
# Bounds, in seconds: one line of the list, the X server and the window
# manager coming up.
LINE_SECONDS=${DESKTOP_LINE_SECONDS:-300}
START_SECONDS=30

for tool in Xvfb openbox xprop xdotool timeout; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIPPED: $tool is not installed (the set-up script installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pids=()
wm_pids=()
test_pid=

stop() {
  # Stops what is still running, test first, then the window managers, then
  # the X servers; each is waited for so that no display is left behind.
  local pid
  for pid in "$test_pid" "${wm_pids[@]}" "${xvfb_pids[@]}"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2> /dev/null
  done
  for pid in "$test_pid" "${wm_pids[@]}" "${xvfb_pids[@]}"; do
    [ -n "$pid" ] || continue
    local deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'echo "stopped by SIGTERM"; exit 143' TERM
trap 'echo "stopped by SIGINT"; exit 130' INT
trap 'echo "stopped by SIGHUP"; exit 129' HUP

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds or time is up.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# start_desktop SIZE [WM [TOP]]: an Xvfb with one screen of SIZE
# (WIDTHxHEIGHT) on a free display, managed by openbox with its shipped
# settings, whatever the user keeps in his own; with WM "nowm" by no window
# manager at all. TOP, when not 0, is a margin openbox keeps free along the
# top, so the free area does not begin at the screen's corner. Sets desktop
# (the display), desktop_dir (its logs) and wm_pid (empty without one);
# fails with the logs shown.
start_desktop() {
  local size=$1 wm=${2:-openbox} top=${3:-0} dir
  dir=$(mktemp -d "$work/desktop.XXXX")
  desktop_dir=$dir
  wm_pid=
  # The X server picks a free display itself and writes its number.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3> "$dir/display" 2> "$dir/xvfb.log" &
  local xvfb_pid=$!
  xvfb_pids+=("$xvfb_pid")
  display_known() { [ -s "$dir/display" ] || ! kill -0 "$xvfb_pid" 2> /dev/null; }
  if ! wait_for "$START_SECONDS" display_known || [ ! -s "$dir/display" ]; then
    echo "FAILED: Xvfb at $size did not start"; cat "$dir/xvfb.log"; return 1
  fi
  desktop=:$(tr -d '[:space:]' < "$dir/display")
  if [ "$wm" = nowm ]; then
    echo "== Xvfb at $size on $desktop, without a window manager"
    return 0
  fi
  mkdir -p "$dir/config/openbox"
  if [ "$top" != 0 ]; then
    # The shipped settings with only the top margin changed.
    if ! sed '/<margins>/,/<\/margins>/s|<top>[0-9]*</top>|<top>'"$top"'</top>|' /etc/xdg/openbox/rc.xml \
      > "$dir/config/openbox/rc.xml" || ! grep -q "<top>$top</top>" "$dir/config/openbox/rc.xml"; then
      echo "FAILED: no openbox settings with a top margin of $top (from /etc/xdg/openbox/rc.xml)"; return 1
    fi
  fi
  DISPLAY=$desktop XDG_CONFIG_HOME="$dir/config" openbox --sm-disable > "$dir/openbox.log" 2>&1 &
  wm_pid=$!
  wm_pids+=("$wm_pid")
  wm_manages() {
    kill -0 "$wm_pid" 2> /dev/null || return 0
    DISPLAY=$desktop xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id #'
  }
  if ! wait_for "$START_SECONDS" wm_manages || ! kill -0 "$wm_pid" 2> /dev/null; then
    echo "FAILED: openbox does not manage $desktop"; cat "$dir/openbox.log"; return 1
  fi
  # The margin is in the work area, which is what the program reads.
  work_area_set() {
    DISPLAY=$desktop xprop -root _NET_WORKAREA 2> /dev/null | grep -q "= [0-9]*, $top, "
  }
  if [ "$top" != 0 ] && ! wait_for "$START_SECONDS" work_area_set; then
    echo "FAILED: openbox keeps no top margin of $top on $desktop"; DISPLAY=$desktop xprop -root _NET_WORKAREA
    cat "$dir/openbox.log"; return 1
  fi
  local margin=
  [ "$top" = 0 ] || margin=" keeping $top px free at the top"
  echo "== Xvfb at $size on $desktop, managed by openbox$margin"
}

# The desktop most lines run on; a line may ask for another, and gets a
# display of its own for its run.
SCREEN=1280x1024
start_desktop "$SCREEN" || exit 1
main_display=$desktop
main_dir=$desktop_dir
main_wm=$wm_pid
# The tests' own runtime folder, as a desktop session has one.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

# In the sanitizer build, leaks are looked for as offscreen, but for what
# the libraries behind the xcb platform keep.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

failed=()
passed=0
while read -r binary filter fields; do
  case "$binary" in '' | '#'*) continue ;; esac
  # The fields after the filter, in any order: a screen size, "nowm" (no
  # window manager) and "top-margin=N" (openbox keeps N px free at the top).
  size=$SCREEN wm=openbox top=0 bad=
  for field in $fields; do
    if [[ "$field" =~ ^[1-9][0-9]{2,3}x[1-9][0-9]{2,3}$ ]]; then size=$field
    elif [ "$field" = nowm ]; then wm=nowm
    elif [[ "$field" =~ ^top-margin=([1-9][0-9]{0,2})$ ]]; then top=${BASH_REMATCH[1]}
    else bad=1
    fi
  done
  [ "$wm" = nowm ] && [ "$top" != 0 ] && bad=1
  if [ -n "$bad" ] || [ -z "$filter" ]; then
    echo "FAILED: list line '$binary $filter $fields' is not" \
      "'<binary> <filter> [<width>x<height>] [nowm | top-margin=<N>]'"
    failed+=("$binary"); continue
  fi
  if [ ! -x "$build/$binary" ]; then
    echo "FAILED: $build/$binary is not built"; failed+=("$binary $filter"); continue
  fi
  desktop=$main_display
  desktop_dir=$main_dir
  wm_pid=$main_wm
  own=
  if [ "$size" != "$SCREEN" ] || [ "$wm" != openbox ] || [ "$top" != 0 ]; then
    own=1
    if ! start_desktop "$size" "$wm" "$top"; then
      failed+=("$binary $filter $fields"); continue
    fi
  fi
  echo "== $binary --gtest_filter=$filter${fields:+ ($fields)}"
  start=$SECONDS
  # In the background, so that a signal to this script is handled at once.
  DISPLAY=$desktop QT_QPA_PLATFORM=xcb timeout -k 10 "$LINE_SECONDS" "$build/$binary" --gtest_filter="$filter" \
    --gtest_brief=1 < /dev/null &
  test_pid=$!
  wait "$test_pid"
  rc=$?
  test_pid=
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1))
    echo "-- passed in $((SECONDS - start)) s"
  else
    [ $rc -eq 124 ] && echo "-- did not end within $LINE_SECONDS s"
    echo "-- FAILED with status $rc after $((SECONDS - start)) s"
    failed+=("$binary $filter${fields:+ $fields}")
  fi
  if [ -n "$wm_pid" ] && ! kill -0 "$wm_pid" 2> /dev/null; then
    echo "FAILED: openbox ended during the run"; cat "$desktop_dir/openbox.log"; failed+=("(openbox)"); break
  fi
  # A line's own display goes with it.
  if [ -n "$own" ]; then
    kill -TERM $wm_pid "${xvfb_pids[-1]}" 2> /dev/null
    wait $wm_pid "${xvfb_pids[-1]}" 2> /dev/null
    [ -z "$wm_pid" ] || unset 'wm_pids[-1]'
    unset 'xvfb_pids[-1]'
  fi
done < "$list"

echo "== $passed lines passed, ${#failed[@]} failed"
for f in "${failed[@]}"; do echo "   failed: $f"; done
[ ${#failed[@]} -eq 0 ]
