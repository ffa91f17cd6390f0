#!/usr/bin/env bash
# SIGTERM, as a session manager or `kill` sends it, SIGHUP, as a closing terminal does, and SIGINT,
# as Ctrl+C in the terminal does: the program ends at once through its session end, asks
# nothing, leaves the settings file as it was and exits with status 0 (a signal that killed it
# would give 128 + its number).
E2E_NAME=sigterm
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n' >"$E2E_HIVE"
before="$(md5sum <"$E2E_HIVE")"
for signal in TERM HUP INT; do
    # A shell starts a background job with SIGINT ignored, and whatever ran the suite may have
    # too; a terminal's foreground program has it as the system gives it.
    e2e_start env --default-signal=INT
    wait_for 150 e2e_tray_icon || fail "no tray icon"
    e2e_shot "running-$signal"
    kill "-$signal" "$E2E_PROGRAM"
    wait_for 20 e2e_program_ended || fail "still running two seconds after SIG$signal"
    status=0
    wait "$E2E_PROGRAM" 2>/dev/null || status=$?
    [ "$status" = 0 ] || fail "SIG$signal: the program ended with status $status"
    [ "$(md5sum <"$E2E_HIVE")" = "$before" ] || fail "SIG$signal: the settings file changed"
    [ -z "$(xdotool search --onlyvisible --class tesslane 2>/dev/null)" ] ||
        fail "SIG$signal: a window stayed"
done
echo "sigterm: ok"
