#!/usr/bin/env bash
# First start with an empty hive: the tray icon and its menu; Exit answered Yes ends the program
# and leaves every value in the hive.
E2E_NAME=first-start
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
[ ! -e "$E2E_HIVE" ] || fail "starting wrote the hive"

wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
finger @127.0.0.1 | grep -q '^Login  *Name  *Tty' || fail "no user list on port 79"
nc -w 5 127.0.0.1 13 </dev/null | grep -Eq '^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} ' ||
    fail "no daytime text on port 13"

e2e_tray_menu
e2e_shot "tray-menu"
xdotool key Escape
e2e_menu_command x Information  # E&xit
e2e_shot "exit-question"
e2e_focus Information
xdotool key y
wait_for 100 e2e_program_ended || fail "program still running after Exit"
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
expected="$(cat <<HIVE
[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]
"Enable"="1"
"EnableList"="1"
"EnableInfo"="1"
"EnableUserInfo"="1"
"EnableDayTime"="1"
"Beep"="1"
[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\$login]
"RealName"="Unknown"
"HPhone"="-"
"OPhone"="-"
"Plan"=""
"Project"=""
"MLChecked"=""
"POPServer"=""
"POPUser"=""
"POPPasswd"=""
"POPIntChecking"="0"
"POPStartCheck"="0"
"POPInterval"="10"
"POPNDialog"="0"
"POPSound"="0"
"POPTrayIcon"="1"
"POPSoundPath"=""
"POPDissabled"="1"
"ShowMailChecked"="0"
"SMTPServer"=""
"EMailAddress"="user@example.invalid"
"Programs\\\\WWW"=""
"Programs\\\\Mail"=""
"Programs\\\\News"=""
"Programs\\\\IRC"=""
"Programs\\\\FTP"=""
"Programs\\\\Talk"=""
"ProgramsTIcon"="0"
HIVE
)"
actual="$(tr -d '\r' <"$E2E_HIVE" | grep -E '^"|^\[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane')"
[ "$actual" = "$expected" ] || fail "the hive does not hold the 33 defaults: $(diff <(echo "$expected") <(echo "$actual"))"
cp "$E2E_HIVE" "$E2E_ARTIFACTS/first-start-hive.reg"
echo "first start and exit: ok"
