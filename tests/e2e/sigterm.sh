#!/usr/bin/env bash
# SIGTERM, as a session manager or `kill` sends it: the program ends at once, asks nothing and
# leaves the settings file as it was.
E2E_NAME=sigterm
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n' >"$E2E_HIVE"
before="$(md5sum <"$E2E_HIVE")"
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
e2e_shot "running"
kill -TERM "$E2E_PROGRAM"
wait_for 20 e2e_program_ended || fail "still running two seconds after SIGTERM"
wait "$E2E_PROGRAM" 2>/dev/null || true
[ "$(md5sum <"$E2E_HIVE")" = "$before" ] || fail "the settings file changed"
[ -z "$(xdotool search --onlyvisible --class tesslane 2>/dev/null)" ] || fail "a window stayed"
echo "sigterm: ok"
