# A desktop keyring: GNOME Keyring's daemon on the scenario's private session bus, its login
# keyring in the scenario's home, as a desktop login leaves it. Source it after lib.sh, and call
# e2e_session_bus private and e2e_home first.

command -v gnome-keyring-daemon >/dev/null || e2e_skip "no desktop keyring (package gnome-keyring)"
command -v secret-tool >/dev/null || e2e_skip "no secret-tool (package libsecret-tools)"
command -v gdbus >/dev/null || e2e_skip "no gdbus to ask the bus"
E2E_KEYRING_PASSWORD="login password"

e2e_keyring_call() {
    gdbus call --session --dest org.freedesktop.secrets --object-path "$1" --method "$2" "${@:3}"
}
e2e_keyring_unlocked() {
    e2e_keyring_call /org/freedesktop/secrets/collection/login \
        org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked | grep -q false
}

# Starts the daemon and unlocks the login keyring with the test password (making it the first
# time), as logging in to the desktop does.
e2e_keyring_start() {
    mkdir -p "$E2E_TMP/keyring-run"
    chmod 700 "$E2E_TMP/keyring-run"
    printf '%s' "$E2E_KEYRING_PASSWORD" | env HOME="$E2E_HOME" XDG_DATA_HOME="$E2E_HOME/.local/share" \
        XDG_RUNTIME_DIR="$E2E_TMP/keyring-run" gnome-keyring-daemon --foreground --unlock \
        --components=secrets >>"$E2E_TMP/keyring.log" 2>&1 &
    E2E_KEYRING_PID=$!
    E2E_PIDS+=("$E2E_KEYRING_PID")
    wait_for 100 e2e_keyring_unlocked || { cat "$E2E_TMP/keyring.log" >&2; fail "the keyring did not unlock"; }
}

# Ends it: no Secret Service on the bus from now on.
e2e_keyring_stop() {
    kill "$E2E_KEYRING_PID" 2>/dev/null || true
    wait "$E2E_KEYRING_PID" 2>/dev/null || true
}

e2e_keyring_lock() {
    e2e_keyring_call /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock \
        "['/org/freedesktop/secrets/collection/login']" >/dev/null || fail "the keyring did not lock"
}

# e2e_keyring_lookup <value>: the program's entry for the login name and value (POPPasswd...),
# under the attributes QtKeychain gives it.
e2e_keyring_lookup() { secret-tool lookup server Tesslane user "$E2E_LOGIN/$1"; }

# e2e_keyring_locked_items <value>: how many such entries there are behind the lock.
e2e_keyring_locked_items() {
    local found
    found="$(e2e_keyring_call /org/freedesktop/secrets org.freedesktop.Secret.Service.SearchItems \
        "{'server': 'Tesslane', 'user': '$E2E_LOGIN/$1'}")" || return 1
    # (unlocked, locked): the first list ends at the first "], ".
    grep -o objectpath <<<"${found#*], }" | wc -l
}
