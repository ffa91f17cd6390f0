#!/usr/bin/env bash
# Runs a test program against a desktop keyring of its own: a private session bus and, unless
# absent, GNOME Keyring's daemon on it with a fresh login keyring unlocked by a test password.
#   with_keyring.sh unlocked|absent <program> [arguments...]
# The program finds the mode in TESSLANE_TEST_KEYRING and the password in
# TESSLANE_TEST_KEYRING_PASSWORD. It ends with status 77 (skipped) when no keyring can run here.
# Nothing on the bus is started on demand: a service is there because this script started it.
set -uo pipefail
mode="$1"; shift
skip() { echo "SKIPPED: $*"; exit 77; }
command -v dbus-daemon >/dev/null || skip "no dbus-daemon for a private session bus"
command -v gdbus >/dev/null || skip "no gdbus to ask the bus"
if [ "$mode" = unlocked ]; then
    command -v gnome-keyring-daemon >/dev/null || skip "no gnome-keyring-daemon (package gnome-keyring)"
fi

tmp="$(mktemp -d /tmp/tesslane-keyring.XXXXXX)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

cat >"$tmp/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
address="$(dbus-daemon --config-file="$tmp/bus.conf" --fork --print-address=1 --print-pid=2 2>"$tmp/bus.pid")" ||
    skip "the private session bus did not start"
pids+=("$(head -n1 "$tmp/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS="$address"

password="keyring test password"
if [ "$mode" = unlocked ]; then
    # The daemon keeps its keyrings and its control socket in folders of its own, so every run
    # makes a fresh login keyring with the test password.
    mkdir -p "$tmp/home" "$tmp/data" "$tmp/run"
    chmod 700 "$tmp/run"
    printf '%s' "$password" | env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" \
        XDG_RUNTIME_DIR="$tmp/run" gnome-keyring-daemon --foreground --unlock \
        --components=secrets >"$tmp/keyring.log" 2>&1 &
    pids+=("$!")
    unlocked() {
        gdbus call --session --dest org.freedesktop.secrets \
            --object-path /org/freedesktop/secrets/collection/login \
            --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked \
            2>/dev/null | grep -q false
    }
    for _ in $(seq 100); do unlocked && break; sleep 0.1; done
    unlocked || { cat "$tmp/keyring.log" >&2; skip "gnome-keyring-daemon gave no unlocked login keyring on the bus"; }
fi

TESSLANE_TEST_KEYRING="$mode" TESSLANE_TEST_KEYRING_PASSWORD="$password" "$@"
