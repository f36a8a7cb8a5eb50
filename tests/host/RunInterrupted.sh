#!/usr/bin/env bash
# RunInterrupted.sh ROOT HOST: Ctrl-C while the panel is open, through scripts/run with the host
# HOST and a stand-in for the panel that waits to be stopped. The interrupt reaches the whole
# process group, as a terminal sends it; the host's report must still show on stdout, as after a
# normal close, and the host must be gone with its socket.
set -uo pipefail
root="$1"
host="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

build="$work/build"
mkdir -p "$build/host" "$build/Device/Panel/Panel"
ln -s "$host" "$build/host/quorvel-host"
cat >"$build/Device/Panel/Panel/Quorvel" <<STANDIN
#!/usr/bin/env bash
echo up >"$work/panel.up"
exec sleep 60
STANDIN
chmod +x "$build/Device/Panel/Panel/Quorvel"

# Job control: the run gets a process group of its own, as a command typed at a terminal does,
# with SIGINT at its default action whatever this test was started with.
set -m
QUORVEL_RUN_BUILD="$build" QUORVEL_RUN_FOLDER="$work/run" DISPLAY=:quorvel-test \
    env --default-signal=INT "$root/scripts/run" >"$work/out" 2>"$work/err" &
run_pid=$!
set +m
for _ in $(seq 1 600); do
    [ -e "$work/panel.up" ] && break
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "$work/panel.up" ]; then
    fail "the panel never started"
    cat "$work/out" "$work/err"
    exit 1
fi
kill -INT -- "-$run_pid"
rc=""
for _ in $(seq 1 300); do
    if ! kill -0 "$run_pid" 2>/dev/null; then
        wait "$run_pid"
        rc=$?
        break
    fi
    sleep 0.1
done
if [ -z "$rc" ]; then
    fail "scripts/run did not end within 30 s of Ctrl-C"
    kill -KILL -- "-$run_pid" 2>/dev/null
fi
[ "$rc" = 130 ] || fail "exit $rc after Ctrl-C, not 130"
for expected in "^Serving the driver to the panel on " "^Stopping on SIG\(INT\|TERM\)$" \
    "^Control filter: buffer size [0-9]* samples, sample rate [0-9]* Hz, clock source " \
    "^Unplugged: the driver left nothing behind"; do
    grep -q "$expected" "$work/out" || fail "stdout lacks '$expected'"
done
[ -e "$work/run/machine/run/quorvel-host.sock" ] && fail "the host's socket was left behind"
if ((failures != 0)); then
    echo "--- stdout"
    cat "$work/out"
    echo "--- stderr"
    cat "$work/err"
    echo "$failures failure(s)"
    exit 1
fi
cat "$work/out"
echo "Ctrl-C with the panel open: the host's report shown, the host gone"
