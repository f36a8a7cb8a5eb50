#!/usr/bin/env bash
# RunFirstConfigure.sh ROOT: the first scripts/run on a tree without build/release says, before
# CMake configures, what the wait is, in one line; a later run, with the build folder there, goes
# straight to the build without it. CMake, the build and the package setup are stand-ins (a copy
# of scripts/run in a folder of its own), so nothing of the real tree is built or touched.
set -uo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin"
cp "$root/scripts/run" "$tree/scripts/run"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/setup"
chmod +x "$tree/scripts/setup"
echo '{}' >"$tree/CMakePresets.json"
cat >"$work/bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
# Configures into build/release, or builds the host there: a program that answers --help.
if [ "$1" = --build ]; then
    mkdir -p build/release/host
    printf '#!/usr/bin/env bash\necho "Usage: stand-in"\n' >build/release/host/quorvel-host
    chmod +x build/release/host/quorvel-host
    echo "[1/1] Linking CXX executable host/quorvel-host"
    exit 0
fi
echo "configure" >>"$CONFIGURE_LOG"
mkdir -p build/release
touch build/release/build.ninja build/release/CMakeCache.txt
echo "-- Configuring done"
STANDIN
chmod +x "$work/bin/cmake"

line="== configure: release preset in build/release (first run only; CMake works silently for up to a minute)"
export CONFIGURE_LOG="$work/configured"
for run in first later; do
    PATH="$work/bin:$PATH" "$tree/scripts/run" --help >"$work/$run.out" 2>"$work/$run.err"
    rc=$?
    [ "$rc" = 0 ] || fail "$run run: exit $rc"
    grep -q "^Usage: stand-in" "$work/$run.out" || fail "$run run: the host was not run"
done
[ "$(head -n 1 "$work/first.err")" = "$line" ] ||
    fail "the first run's first line is not the configure line"
[ "$(grep -c "configure" "$work/first.err")" = 1 ] || fail "the first run's configure line is not one"
grep -q "Configuring done" "$work/first.err" "$work/first.out" && fail "CMake's own output shows"
[ "$(wc -l <"$CONFIGURE_LOG")" = 1 ] || fail "configured $(wc -l <"$CONFIGURE_LOG") times, not once"
grep -q "configure" "$work/later.err" && fail "a later run still says it configures"
if ((failures != 0)); then
    for f in first.err later.err; do
        echo "--- $f"
        cat "$work/$f"
    done
    echo "$failures failure(s)"
    exit 1
fi
echo "the first run says it configures, once; a later one does not"
