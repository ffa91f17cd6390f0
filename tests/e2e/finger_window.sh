#!/usr/bin/env bash
# The finger client window of the built program, driven through the tray menu and the keyboard,
# against the distribution's finger daemon under inetd and then against the program's own finger
# service, both on loopback in a network namespace of their own.
E2E_NAME=finger-window
source "$(dirname "$0")/lib.sh"
e2e_require_other_ids "to run the finger daemon as nobody"

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"
# The program's own finger service starts switched off, so the daemon can have port 79 first.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Enable"="0"\r\n"EnableDayTime"="0"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n"RealName"="Jane Doe"\r\n' \
    "$login" >"$E2E_HIVE"

printf 'finger stream tcp nowait nobody /usr/sbin/in.fingerd in.fingerd\n' >"$E2E_TMP/inetd.conf"
/usr/sbin/inetd -i "$E2E_TMP/inetd.conf" &
inetd_pid=$!
E2E_PIDS+=("$inetd_pid")
wait_for 100 nc -z 127.0.0.1 79 || fail "inetd does not answer on port 79"

e2e_start
e2e_menu_command f "Finger Client"  # &Finger...
e2e_client_size "Finger Client" 431 285
window="$(e2e_window "Finger Client")"

# Types into a field of the window: 1 the user field, 2 the host field.
type_field() {
    local x=50
    [ "$1" = 2 ] && x=170
    e2e_focus "Finger Client"
    # Below the menu bar, inside the fields' row of the panel.
    xdotool mousemove --window "$window" "$x" 42 click 1
    sleep 0.2
    xdotool key End shift+Home BackSpace
    [ -n "$2" ] && xdotool type --delay 20 "$2"
    return 0
}

# Fingers $1 at $2 with Enter, waits for the answer and saves the result to the file $3.
finger_and_save() {
    type_field 1 "$1"
    type_field 2 "$2"
    xdotool key Return
    sleep 1.5
    e2e_shot "$(basename "$3" .txt)"
    rm -f "$3"
    e2e_focus "Finger Client"
    xdotool key ctrl+s
    wait_for 50 e2e_window "Save As" || fail "no save dialog"
    e2e_focus "Save As"
    xdotool key ctrl+a
    xdotool type --delay 10 "$3"
    xdotool key Return
    wait_for 50 test -s "$3" || fail "nothing saved to $3"
    sleep 0.3
}

# Line ends of a saved result are CR LF throughout.
crlf_only() { ! grep -q $'[^\r]$' "$1" && ! grep -q '^$' "$1"; }

# 1. The distribution's daemon: the window shows its answer as it comes.
finger_and_save root 127.0.0.1 "$E2E_TMP/fingerd.txt"
printf 'root\r\n' | nc -w 5 127.0.0.1 79 >"$E2E_TMP/direct.txt"
grep -q '^Login: root' "$E2E_TMP/fingerd.txt" || fail "no answer of fingerd: $(cat "$E2E_TMP/fingerd.txt")"
crlf_only "$E2E_TMP/fingerd.txt" || fail "saved line ends are not CR LF"
[ "$(tr -d '\r\n' <"$E2E_TMP/fingerd.txt")" = "$(tr -d '\r\n' <"$E2E_TMP/direct.txt")" ] ||
    fail "saved answer differs from the daemon's: $(od -c "$E2E_TMP/fingerd.txt" | head)"
cp "$E2E_TMP/fingerd.txt" "$E2E_ARTIFACTS/$E2E_NAME-fingerd.txt"

# 2. Nothing listens any more: the socket layer's text, and the window is ready again.
kill "$inetd_pid"
wait "$inetd_pid" 2>/dev/null || true
wait_for 50 sh -c '! nc -z 127.0.0.1 79' || fail "inetd still answers"
finger_and_save root 127.0.0.1 "$E2E_TMP/refused.txt"
grep -q '^Finger Client Error:Connection refused' "$E2E_TMP/refused.txt" ||
    fail "no error line: $(cat "$E2E_TMP/refused.txt")"

# 3. The program's own finger service, switched on from the tray menu.
# "F&inger Enabled" shares its key with "&Internet Programs": reach it from the menu's end.
e2e_tray_menu
xdotool key Up Up Up Return  # E&xit, &About..., F&inger Enabled
wait_for 100 nc -z 127.0.0.1 79 || fail "own finger service does not answer"
finger_and_save "$login" localhost "$E2E_TMP/own.txt"
grep -q '^Real Name: Jane Doe' "$E2E_TMP/own.txt" || fail "no user information: $(cat "$E2E_TMP/own.txt")"
finger_and_save "" localhost "$E2E_TMP/own-list.txt"
grep -q "^$login .*Jane Doe" "$E2E_TMP/own-list.txt" || fail "no user list: $(cat "$E2E_TMP/own-list.txt")"
cat "$E2E_TMP/own.txt" "$E2E_TMP/own-list.txt" >"$E2E_ARTIFACTS/$E2E_NAME-own.txt"
echo "finger window: ok"
