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
# Nothing of the run is left behind: no host, no X server, no file of the panel's mutex.
if pgrep -f "$work/run" >/dev/null; then
    fail "a process of the run is still there"
fi
if compgen -G "$work/run/machine/run/*.mutex*" >/dev/null; then
    fail "the panel's mutex left its files: $(ls "$work/run/machine/run")"
fi

# A 32-bit number as the registry file writes its bytes: "84,03,00,00" for 900.
le32() {
    local v=$(($1 & 0xFFFFFFFF))
    printf '%02x,%02x,%02x,%02x' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) $((v >> 24))
}
# Runs again on a machine whose registry holds a placement "WP" of the panel-run program: the
# window first goes there, then the program fits it to the 1024 x 768 screen, and the picks
# must land all the same.
placed_run() {
    local what="$1" left="$2" top="$3" right="$4" bottom="$5"
    local folder="$work/placed-$left-$top"
    mkdir -p "$folder/run/machine"
    local wp
    wp="2c,00,00,00,00,00,00,00,01,00,00,00,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff,ff"
    wp="$wp,$(le32 "$left"),$(le32 "$top"),$(le32 "$right"),$(le32 "$bottom")"
    printf '%s\n\n%s\n"WP"=hex:%s\n' "Windows Registry Editor Version 5.00" \
        "[HKEY_CURRENT_USER\\Software\\Tervolt\\quorvel-panel-run\\_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}]" \
        "$wp" >"$folder/run/machine/Registry.reg"
    env -u DISPLAY QUORVEL_RUN_BUILD="$build" QUORVEL_RUN_FOLDER="$folder/run" \
        "$root/scripts/run" >"$folder/out" 2>"$folder/err"
    local status=$?
    if ((status != 0)); then
        fail "after a stored placement $what, scripts/run ended with $status"
        cat "$folder/out"
        tail -n 20 "$folder/err"
    fi
}
placed_run "partly off the screen" 900 700 1380 1100
placed_run "of a framed window above the screen's corner" -1 -20 481 405
if ((failures > 0)); then
    echo "--- stdout"
    cat "$work/out"
    echo "--- stderr"
    tail -n 40 "$work/err"
    exit 1
fi
echo "scripts/run without a display: 256 samples and 96000 Hz reached the driver"
