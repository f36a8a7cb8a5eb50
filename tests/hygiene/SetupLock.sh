#!/usr/bin/env bash
# SetupLock.sh ROOT: scripts/setup while another package manager holds the package lock. A
# stand-in for apt-get fails as apt-get does while a lock file of this test is held (flock), and
# installs once it is free. Held for the whole wait: one line naming the lock and its holder, and
# exit 75. Freed within the wait: setup waits, then installs. Any other failure of apt-get keeps
# apt-get's own message and exit code.
set -uo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "quorvel-no-such-package  # never installed" >"$work/packages.txt"
lock="$work/lock-frontend"
: >"$lock"
cat >"$work/apt-get" <<STANDIN
#!/usr/bin/env bash
if ! flock -n "$lock" true; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
if [ -e "$work/broken" ]; then
    echo "E: Unable to locate package quorvel-no-such-package" >&2
    exit 100
fi
echo "\$*" >>"$work/apt.log"
STANDIN
chmod +x "$work/apt-get"

setup() {
    QUORVEL_SETUP_PACKAGES="$work/packages.txt" QUORVEL_SETUP_APT_GET="$work/apt-get" \
        QUORVEL_SETUP_LOCK_WAIT="$1" "$root/scripts/setup" >"$work/out" 2>"$work/err"
    rc=$?
}

# Held throughout a wait of 2 s, by this shell.
exec 7>"$lock"
flock 7
start=$SECONDS
setup 2
took=$((SECONDS - start))
if ((rc != 75)); then
    fail "a lock held throughout: exit $rc, not 75"
fi
if (($(wc -l <"$work/err") != 2)) ||
    ! grep -q "^setup: the package lock /var/lib/dpkg/lock-frontend is still held by process 4242 (unattended-upgr) after 2 s" "$work/err"; then
    fail "a lock held throughout: not the waiting line and one line saying what is wrong"
fi
grep -q "^E:" "$work/err" && fail "apt-get's own lock lines were shown"
((took > 10)) && fail "the wait of 2 s took $took s"
[ -e "$work/apt.log" ] && fail "installed while the lock was held"
cat "$work/err"

# Freed after a second, within a wait of 30 s: the lock is the open file's, so unlocking it
# from a child frees it.
(
    sleep 1
    flock -u 7
) &
setup 30
wait
if ((rc != 0)); then
    fail "a lock freed within the wait: exit $rc"
    cat "$work/err"
fi
grep -q "install .*quorvel-no-such-package" "$work/apt.log" 2>/dev/null ||
    fail "a lock freed within the wait: nothing installed"

# Another failure: apt-get's message and code, at once.
exec 7>&-
touch "$work/broken"
setup 30
((rc != 100)) && fail "another failure: exit $rc, not apt-get's 100"
grep -q "Unable to locate package" "$work/err" || fail "another failure: apt-get's message lost"

if ((failures != 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "setup waits for the package lock, then says what is wrong and exits 75"
