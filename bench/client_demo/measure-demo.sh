#!/usr/bin/env bash
# Measures the client's processor time in the README demo, with no one at the screen: two Free
# profile views fed by free_2sensors.kdat, played in a loop by the simulator.
#
#   bench/client_demo/measure-demo.sh <client bin folder> [simulator bin folder] [seconds] [shot.png]
#
#   client bin folder     holds Tavin, TavinApp.so and the libraries (e.g. build-release/bin)
#   simulator bin folder  holds Morlet, mkcapture and their libraries; default: the client's
#   seconds               how long to measure, after a 5 s warm-up; default 30
#   shot.png              where to write a screenshot of the client's window as it shows then
#
# It prepares a demo folder in a temporary folder (scripts/run-demo.sh --prepare), starts its own
# Xvfb, Morlet there with free_2sensors.kdat on channel 0 ("&Add", "&Ok"), then Tavin; connects
# to 127.0.0.1, chooses the system item's "Free" tab and presses Start, as the README says, by
# keys and clicks (xdotool). Once both profile views change on screen it samples /proc for the
# client and prints its processor time in cores, its UI thread's (the main thread's), the busiest
# threads, and the machine's load before and after. Everything it started is stopped on exit.
# Run it on a quiet machine, on the cores that are free: taskset -c 2-7 bench/client_demo/...
# scripts/install-deps.sh installs what it calls (Xvfb, xdotool, xwd, ImageMagick).
set -euo pipefail

usage="usage: measure-demo.sh <client bin folder> [simulator bin folder] [seconds] [shot.png]"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
client_bin="$(cd "${1:?$usage}" && pwd)"
sim_bin="$(cd "${2:-$client_bin}" && pwd)"
seconds="${3:-30}"
shot="${4:-}"
warmup=5
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "$usage" >&2; exit 2; }
[ -z "$shot" ] || shot="$(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"

work="$(mktemp -d /tmp/measure-demo.XXXXXX)"
unset DISPLAY
fail() {
  echo "measure-demo.sh: $*" >&2
  # What the screen showed then, for the one who reads the logs.
  if [ -n "${DISPLAY:-}" ]; then
    # Not xwd -root: it composes the screen window by window and leaves black every part of a
    # window with a colormap of its own (each Qt window has one) that lies over another such
    # window, so a dialog over the main window comes out as a black box. import reads the root
    # window as the screen shows it.
    import -silent -window root "$work/screen.png" 2>/dev/null || true
    for id in $(xdotool search --name '.' 2>/dev/null); do
      echo "$id $(xdotool getwindowname "$id") $(xwininfo -id "$id" | grep 'Map State')"
    done >"$work/windows.txt" 2>&1 || true
  fi
  exit 1
}

xvfb="" morlet="" tavin=""
stop() { # pid
  [ -n "$1" ] || return 0
  if kill -0 "$1" 2>/dev/null; then
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}
finish() {
  local status=$?
  stop "$tavin"
  stop "$morlet"
  stop "$xvfb"
  if [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "measure-demo.sh: logs kept in $work" >&2
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

for tool in Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || fail "$tool not found; scripts/install-deps.sh installs it"
done
[ -x "$client_bin/Tavin" ] || fail "$client_bin/Tavin not found"
[ -f "$client_bin/TavinApp.so" ] || fail "$client_bin/TavinApp.so not found"
[ -x "$sim_bin/Morlet" ] || fail "$sim_bin/Morlet not found"
[ -x "$sim_bin/mkcapture" ] || fail "$sim_bin/mkcapture not found"

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# The id of the one shown window whose title is exactly $1, of process $2.
window_of() {
  xdotool search --all --onlyvisible --pid "$2" --name "^$1\$" 2>/dev/null | head -n 1
}
has_window() { [ -n "$(window_of "$1" "$2")" ]; }
no_window() { [ -z "$(window_of "$1" "$2")" ]; }
wait_window() { # title pid seconds
  wait_for "$3" has_window "$1" "$2" || fail "no window \"$1\" after $3 s"
  # Mapped is not yet ready for keys: give the program time to show it.
  sleep 1
  window_of "$1" "$2"
}

# Keys go to the window with the input focus; there is no window manager to give it.
focus() { # window
  xdotool mousemove --window "$1" 20 5 windowfocus --sync "$1"
}
click() { # window x y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# ---- The demo folder and the display --------------------------------------------------------
"$root/scripts/run-demo.sh" --prepare "$sim_bin" "$work/demo" >"$work/prepare.log" 2>&1 \
  || fail "preparing the demo folder failed: $(tail -n 3 "$work/prepare.log")"
data="$work/demo/data/free_2sensors.kdat"
[ -f "$data" ] || fail "$data was not written (mkcapture demo)"

display=""
for n in $(seq 90 150); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  if wait_for 10 test -e "/tmp/.X11-unix/X$n" && kill -0 "$xvfb" 2>/dev/null; then
    display=":$n"
    break
  fi
  stop "$xvfb"
  xvfb=""
done
[ -n "$display" ] || fail "could not start Xvfb on a free display"
export DISPLAY="$display"
wait_for 10 xdotool getdisplaygeometry || fail "Xvfb on $display does not answer"

# ---- The simulator: free_2sensors.kdat on channel 0, looping ------------------------------
(cd "$work/demo" && LD_LIBRARY_PATH="$sim_bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec ./Morlet) \
  >"$work/morlet.log" 2>&1 &
morlet=$!
morlet_window="$(wait_window "Sorvane Server Simulator" "$morlet" 30)"
focus "$morlet_window"
xdotool key alt+a
add_window="$(wait_window "About Morlet" "$morlet" 10)"
focus "$add_window"
# The channel stays "Default (0)"; "&Data File:" takes the focus to the file box.
xdotool key alt+d
xdotool type --delay 5 "$data"
xdotool key Return
wait_for 10 no_window "About Morlet" "$morlet" \
  || fail "the simulator did not take $data on channel 0"

# ---- The client: connect to 127.0.0.1, the "Free" tab, Start -------------------------------
(cd "$work" && LD_LIBRARY_PATH="$client_bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$client_bin/Tavin") \
  >"$work/tavin.log" 2>&1 &
tavin=$!
tavin_window="$(wait_window "Sorvane Client" "$tavin" 30)"
focus "$tavin_window"
xdotool key alt+s c
connect_window="$(wait_window "Connect..." "$tavin" 10)"
focus "$connect_window"
xdotool key ctrl+a
xdotool type --delay 5 "127.0.0.1"
xdotool key Return
wait_for 10 no_window "Connect..." "$tavin" \
  || fail "the client's Connect dialog did not close"
# Connecting builds the tree with the system item chosen; the first OpenGL view made later
# replaces the main window's native window, so its id is looked up again before each use.
sleep 2
tavin_window="$(wait_window "Sorvane Client" "$tavin" 10)"
# The client's window opens at 1280 x 800 at the screen's corner; the places below are in it.
free_tab=(424 67)     # the "Free" tab of the system item's pages
start_button=(97 34)  # Start on the toolbar
view_tabs=(668 773)   # the tabs of the two profile views, "S/N1001 Prof." and "S/N1002 Prof."
view_area=640x660+620+95
click "$tavin_window" "${free_tab[@]}"
sleep 2
tavin_window="$(wait_window "Sorvane Client" "$tavin" 10)"
click "$tavin_window" "${start_button[@]}"

# The profile view on show, as a hash of its pixels.
view_hash() {
  xwd -silent -id "$(window_of "Sorvane Client" "$tavin")" | convert xwd:- -crop "$view_area" +repage rgb:- | md5sum
}
shown_view_changes() {
  local first
  first="$(view_hash)" || return 1
  sleep 0.5
  [ "$(view_hash)" != "$first" ]
}
# Both profile views fill: each tab in turn shows a changing picture; then the first stays shown,
# as after pressing Start.
for tab in "${view_tabs[@]}" "${view_tabs[0]}"; do
  click "$(window_of "Sorvane Client" "$tavin")" "$tab" "${free_tab[1]}"
  sleep 0.5 # the tab's own repaint is no sign of data
  wait_for 20 shown_view_changes \
    || fail "the profile view under the tab at x=$tab does not change: no data (screen in $work/screen.png)"
done
kill -0 "$tavin" 2>/dev/null || fail "the client exited; see $work/tavin.log"

# ---- Measuring ------------------------------------------------------------------------------
sleep "$warmup"
hz="$(getconf CLK_TCK)"
ticks() { # stat file: user + system time in ticks (the fields after the name in parentheses)
  local line
  read -r line 2>/dev/null <"$1" || return 1
  line="${line##*) }"
  set -- $line
  echo $((${12} + ${13}))
}
snapshot() { # pid -> "tid ticks" lines, with the process's own line first as "all"
  echo "all $(ticks "/proc/$1/stat")"
  for task in /proc/"$1"/task/*; do
    local t
    t="$(ticks "$task/stat")" && echo "${task##*/} $t"
  done
}
# The machine's busy share from the first line of /proc/stat (idle and iowait are not busy): the
# meter the 2-D display paces its frames by, at its top rate only below 0.6.
cpu_sample() {
  local cpu fields total=0 idle i
  read -r cpu fields </proc/stat
  set -- $fields
  idle=$(($4 + $5))
  for i in 1 2 3 4 5 6 7 8; do total=$((total + ${!i:-0})); done
  echo "$((total - idle)) $total"
}
load_before="$(cat /proc/loadavg)"
cpu_before="$(cpu_sample)"
start_ns="$(date +%s%N)"
before="$(snapshot "$tavin")"
morlet_before="$(ticks "/proc/$morlet/stat")"
sleep "$seconds"
end_ns="$(date +%s%N)"
after="$(snapshot "$tavin")"
morlet_after="$(ticks "/proc/$morlet/stat")"
load_after="$(cat /proc/loadavg)"
cpu_after="$(cpu_sample)"
kill -0 "$tavin" 2>/dev/null || fail "the client exited while being measured; see $work/tavin.log"

for task in /proc/"$tavin"/task/*; do
  echo "${task##*/} $(tr ' ' '_' <"$task/comm" 2>/dev/null)"
done >"$work/names"
echo "$before" >"$work/before"
echo "$after" >"$work/after"
echo "machine load before (/proc/loadavg): $load_before"
awk -v pid="$tavin" -v hz="$hz" -v wall_ns="$((end_ns - start_ns))" -v morlet="$((morlet_after - morlet_before))" '
  FILENAME ~ /names$/ { name[$1] = $2; next }
  FILENAME ~ /before$/ { start[$1] = $2; next }
  { used[$1] = $2 - start[$1] }
  END {
    wall = wall_ns / 1e9
    printf "client (Tavin, pid %d) over %.1f s: %.2f cores\n", pid, wall, used["all"] / hz / wall
    printf "its UI thread (tid %d): %.2f cores\n", pid, used[pid] / hz / wall
    printf "simulator (Morlet): %.2f cores\n", morlet / hz / wall
    n = 0
    for (t in used) if (t != "all") order[++n] = t
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && used[order[j]] > used[order[j - 1]]; --j) {
        k = order[j]; order[j] = order[j - 1]; order[j - 1] = k
      }
    print "busiest threads of the client (cores, tid, name):"
    for (i = 1; i <= n && i <= 8; ++i)
      printf "  %.2f  %d  %s\n", used[order[i]] / hz / wall, order[i], name[order[i]]
  }' "$work/names" "$work/before" "$work/after"
echo "machine load after (/proc/loadavg): $load_after"
read -r busy0 total0 <<<"$cpu_before"
read -r busy1 total1 <<<"$cpu_after"
awk -v b="$((busy1 - busy0))" -v t="$((total1 - total0))" 'BEGIN {
  printf "machine busy over the run (/proc/stat, the 2-D display paces by it): %.2f\n", (t > 0 ? b / t : 0) }'

if [ -n "$shot" ]; then
  xwd -silent -id "$(window_of "Sorvane Client" "$tavin")" | convert xwd:- "$shot" \
    || fail "could not write the screenshot $shot"
  echo "screenshot of the client's window: $shot"
fi
