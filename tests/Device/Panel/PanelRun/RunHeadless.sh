#!/usr/bin/env bash
# RunHeadless.sh ROOT BUILD: scripts/run with no arguments and no display, on the programs built
# in BUILD and a run folder of its own: the host serves the driver, the panel-run program picks
# 256 samples and 96000 Hz on an X server of the script's own, and the command succeeds only when
# the host's report shows them. What the panel showed and the screenshot are checked here.
set -uo pipefail
root="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

env -u DISPLAY QUORVEL_RUN_BUILD="$build" QUORVEL_RUN_FOLDER="$work/run" \
    "$root/scripts/run" >"$work/out" 2>"$work/err"
rc=$?
((rc == 0)) || fail "scripts/run ended with $rc"
for line in "attached: Hardware Connected" "version: 7.0.0.3505" "buffer size: 256" \
    "sample rate: 96000" "clock source: Internal" \
    "Control filter: buffer size 256 samples, sample rate 96000 Hz" \
    "Simulated device: running at 96000 Hz" "the driver left nothing behind"; do
    grep -qF "$line" "$work/out" || fail "no \"$line\" in the output"
done
# The screenshot: a PNG of the panel's window, 480 x 400.
png="$work/run/panel.png"
if [[ ! -f "$png" ]]; then
    fail "no screenshot at $png"
elif [[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]]; then
    fail "the screenshot is no PNG"
else
    size="$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')"
    [[ "$size" == " 0 0 1 224 0 0 1 144" ]] || fail "the screenshot is not 480 x 400 ($size)"
    mkdir -p "$3" && cp "$png" "$3/run_headless_panel.png"
fi
# Nothing of the run is left behind: no host, no X server.
if pgrep -f "$work/run" >/dev/null; then
    fail "a process of the run is still there"
fi
if ((failures > 0)); then
    echo "--- stdout"
    cat "$work/out"
    echo "--- stderr"
    tail -n 40 "$work/err"
    exit 1
fi
echo "scripts/run without a display: 256 samples and 96000 Hz reached the driver"
