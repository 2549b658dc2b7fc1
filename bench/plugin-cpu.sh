#!/bin/sh
# What each visualisation plug-in program costs while the player plays, at
# the player's default draw rate, on a real X display (Xvfb, twm), with the
# desktop screenshots of the four programs on the way.
#
#   bench/plugin-cpu.sh BUILD_DIR [SECONDS] [SHOT_DIR]
#
# For each program: the player is started on a tone, the program beside it;
# after a settling second its user and system CPU time over SECONDS (20) is
# read from /proc/PID/stat, and the time the scheduler ran it from
# /proc/PID/schedstat, and printed as one line,
#   <program> cpu=<percent of one core> run=<percent of one core> over=<seconds>s
# and a picture of the screen goes to SHOT_DIR when one is given (through
# the tests' XProbe). The last lines give each program's cost while the
# player is paused (the same data all along).
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-20}
shots=${3:-}
work=$(mktemp -d)
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
pids=""

display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
export DISPLAY="$display"
sleep 1
printf 'RandomPlacement\nUsePPosition "on"\nTitleFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nResizeFont "fixed"\nIconManagerFont "fixed"\n' >"$work/twmrc"
LANG=C twm -f "$work/twmrc" >/dev/null 2>&1 &
pids="$pids $!"
mkdir -p "$work/rt" "$work/cfg/tarnvale"
chmod 700 "$work/rt"
export XDG_RUNTIME_DIR="$work/rt" XDG_CONFIG_HOME="$work/cfg" TARNVALE_AHI=null ASAN_OPTIONS=detect_leaks=0
sox -n -r 44100 -c 2 "$work/tone.wav" synth 600 sine 220 sine 880 vol 0.3

# A first start (headless, so that no welcome holds its QUIT) writes the
# settings every user starts from and opens the editor, ended here; the
# measured player reads those.
TARNVALE_DISPLAY=headless "$build/bin/Tarnvale" >"$work/first.out" 2>&1 &
first=$!
pids="$pids $first"
for _ in $(seq 100); do "$build/bin/rx" TARNVALE STATUS >/dev/null 2>&1 && break; sleep 0.1; done
editor=""
for _ in $(seq 100); do editor=$(pgrep -P "$first" || true); [ -n "$editor" ] && break; sleep 0.1; done
"$build/bin/rx" TARNVALE QUIT >/dev/null || kill "$first"
wait "$first" 2>/dev/null || true
for e in $editor; do kill "$e" 2>/dev/null || true; done
test -s "$work/rt/tarnvale/env/Tarnvale.prefs" || { echo "the first start wrote no settings" >&2; exit 1; }

# Seconds of CPU a process has used, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Nanoseconds the scheduler has run a process's threads.
runtime() { total=0; for t in /proc/"$1"/task/*; do total=$((total + $(cut -d' ' -f1 "$t/schedstat"))); done; echo "$total"; }

measure() { # name pid
    sleep 1
    t0=$(ticks "$2")
    r0=$(runtime "$2")
    sleep "$seconds"
    t1=$(ticks "$2")
    r1=$(runtime "$2")
    hz=$(getconf CLK_TCK)
    echo "$1 cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$seconds" 'BEGIN{printf "%.2f%%", 100*(b-a)/hz/s}')" \
        "run=$(awk -v a="$r0" -v b="$r1" -v s="$seconds" 'BEGIN{printf "%.2f%%", 100*(b-a)/1e9/s}') over=${seconds}s"
}

"$build/bin/Tarnvale" "$work/tone.wav" >"$work/player.out" 2>&1 &
player=$!
pids="$pids $player"
sleep 5
for program in Lumaband Nebulith Flarix Panoglow; do
    case $program in
    Nebulith) args="SCREEN=wb RESOLUTION=low" ;;
    *) args="" ;;
    esac
    # shellcheck disable=SC2086
    "$build/bin/Plugins/$program" $args >"$work/$program.out" 2>&1 &
    plugin=$!
    measure "$program" "$plugin"
    if [ -n "$shots" ]; then
        mkdir -p "$shots"
        "$build/tests-bin/XProbe" save 0 0 1024 768 "$shots/plugin-$program.png" >/dev/null || true
    fi
    kill "$plugin"
    wait "$plugin" 2>/dev/null || true
done
"$build/bin/rx" TARNVALE PAUSE >/dev/null
for program in Lumaband Nebulith Flarix Panoglow; do
    case $program in
    Nebulith) args="SCREEN=wb RESOLUTION=low" ;;
    *) args="" ;;
    esac
    # shellcheck disable=SC2086
    "$build/bin/Plugins/$program" $args >"$work/$program-paused.out" 2>&1 &
    plugin=$!
    measure "$program-paused" "$plugin"
    kill "$plugin"
    wait "$plugin" 2>/dev/null || true
done
"$build/bin/rx" TARNVALE QUIT >/dev/null || true
