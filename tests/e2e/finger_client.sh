#!/usr/bin/env bash
# The distribution's finger client against the program on the real port 79, and a daytime
# client on port 13, in a network namespace of their own so nothing else is touched.
E2E_NAME=finger-client
[ "$(id -u)" = 0 ] || { echo "finger client: needs root for the real ports; skipped"; exit 0; }
source "$(dirname "$0")/lib.sh"

e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n"RealName"="Jane Doe"\r\n' \
    "$login" >"$E2E_HIVE"
QT_QPA_PLATFORM=offscreen e2e_start
wait_for 100 sh -c 'nc -z 127.0.0.1 79' || fail "port 79 does not answer"

list="$(finger @127.0.0.1)"
echo "$list" | grep -q "^Login                    Name                   Tty" || fail "no user list: $list"
echo "$list" | grep -q "^$login .*Jane Doe .*Console" || fail "no user row: $list"
info="$(finger "$login@127.0.0.1")"
echo "$info" | grep -q "^Real Name: Jane Doe" || fail "no user information: $info"
wrong="$(finger "$(echo "$login" | tr 'a-z' 'A-Z')@127.0.0.1")"
echo "$wrong" | grep -q "^No such user logged on." || fail "wrong case answered: $wrong"

daytime="$(nc -w 5 127.0.0.1 13 </dev/null)"
echo "$daytime" | grep -Eq '^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{1,2}:[0-9]{2}( [AP]M)? [0-9]{4}$' ||
    fail "daytime text: $daytime"
[ "$(printf '%s' "$daytime" | tail -c 1 | od -An -c | tr -d ' ')" != '\n' ] || fail "line end sent"
printf '%s\n%s\n' "$list" "$info" >"$E2E_ARTIFACTS/$E2E_NAME.txt"
echo "finger client: ok"
