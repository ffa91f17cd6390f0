#!/usr/bin/env bash
# New mail as a desktop notification, through a real notification server on the scenario's own
# session bus: the start-up check's notification and its arguments as the bus carried them, a
# later one replacing it, Remove Icon closing it, and its action starting the mail reader.
E2E_NAME=desktop-notification
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT
command -v dunst >/dev/null || e2e_skip "no notification server (dunst) installed"

e2e_pop3 alice 'pa55 word' 3
e2e_display
e2e_home
e2e_session_bus
export DBUS_SESSION_BUS_ADDRESS="$E2E_SESSION_BUS"
printf '[global]\n    dmenu = /bin/false\n    browser = /bin/false\n' >"$E2E_TMP/dunstrc"
dunst -config "$E2E_TMP/dunstrc" >"$E2E_TMP/dunst.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 100 dunstctl count displayed || fail "the notification server does not answer"
dbus-monitor --session "interface='org.freedesktop.Notifications'" "type='method_return'" \
    >"$E2E_TMP/bus-calls.log" 2>&1 &
E2E_PIDS+=($!)

login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
reader="$E2E_TMP/mail-reader"
printf '#!/bin/sh\ntouch "%s.started"\n' "$reader" >"$reader"
chmod 755 "$reader"
mkdir -p "$(dirname "$E2E_HIVE")"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
    printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPPasswd 'pa55 word' \
        POPDissabled 0 POPStartCheck 1 POPTrayIcon 1 'Programs\\Mail' "$reader" NotifyDesktop 1
} >"$E2E_HIVE"
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
E2E_MAIN_ICON="$(e2e_tray_icon)"
newmail_icon() { e2e_icons | grep -vx "$E2E_MAIN_ICON" | head -n1; }
no_newmail_icon() { [ -z "$(newmail_icon)" ]; }
shown() { [ "$(dunstctl count displayed)" = "$1" ]; }
check_mail() {
    e2e_tray_menu
    xdotool key m
    sleep 0.3
    xdotool key c
}
# notify_call <n>: the arguments of the n-th Notify call on the bus, one a line.
notify_call() {
    awk -v n="$1" '/member=Notify$/ { k++; next } /^(method|signal|method return|error) / { if (k == n) exit }
        k == n { print }' "$E2E_TMP/bus-calls.log" | sed -E 's/^ +//'
}
notify_calls_at_least() { (($(grep -c 'member=Notify$' "$E2E_TMP/bus-calls.log") >= $1)); }

wait_for 100 shown 1 || fail "no notification after the start-up check: $(dunstctl count)"
wait_for 50 newmail_icon || fail "no new-mail icon beside the notification"
first="$(notify_call 1)"
expected='string "Tesslane"
uint32 0
string "tesslane"
string "You have new mail ! (3)"
string "alice@127.0.0.1"
array [
string "default"
string "Start Mail Reader"
]
array [
]
int32 -1'
[ "$first" = "$expected" ] || fail "the notification's arguments: $first"
# The number the server answered the first Notify with: the return whose reply_serial is its serial.
id="$(awk '/member=Notify$/ && !serial { match($0, / serial=[0-9]+/); serial = substr($0, RSTART + 8, RLENGTH - 8) }
    serial && /^method return/ && $0 ~ (" reply_serial=" serial "$") { found = 1; next }
    found { print $2; exit }' "$E2E_TMP/bus-calls.log")"
[ -n "$id" ] || fail "the server's number for the notification is not on the bus"

# Another message: its notification replaces the first one.
e2e_pop3_deliver "Message 4"
check_mail
wait_for 100 notify_calls_at_least 2 || fail "no second notification"
second="$(notify_call 2)"
grep -qx "uint32 $id" <<<"$second" || fail "the second notification does not replace $id: $second"
grep -qx 'string "You have new mail ! (4)"' <<<"$second" || fail "second notification: $second"
wait_for 20 shown 1 || fail "two notifications shown: $(dunstctl count)"

# Remove Icon (a double click on the new-mail icon) closes it.
e2e_double_click newmail_icon no_newmail_icon || fail "the new-mail icon stays after a double click"
wait_for 50 grep -q 'member=CloseNotification$' "$E2E_TMP/bus-calls.log" ||
    fail "Remove Icon did not close the notification"
wait_for 50 shown 0 || fail "the notification is still shown: $(dunstctl count)"

# The next one's action starts the mail reader.
e2e_pop3_deliver "Message 5"
check_mail
wait_for 100 shown 1 || fail "no notification for the fifth message"
dunstctl action 0
wait_for 50 test -e "$reader.started" || fail "the action did not start the mail reader"
e2e_shot "after-action"
echo "desktop notification: ok"
