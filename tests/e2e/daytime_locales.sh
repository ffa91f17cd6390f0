#!/usr/bin/env bash
# The daytime text on the real port 13 under the C locale, a 12-hour and a 24-hour one: the hour
# and the minutes, with AM or PM where the locale has them, and never the seconds.
E2E_NAME=daytime-locales
source "$(dirname "$0")/lib.sh"

e2e_home
day='[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2}'
for case in "C.UTF-8 ^$day [0-9]{2}:[0-9]{2} [0-9]{4}\$" \
    "en_US.UTF-8 ^$day ([1-9]|1[0-2]):[0-9]{2} (AM|PM) [0-9]{4}\$" \
    "en_GB.UTF-8 ^$day [0-9]{2}:[0-9]{2} [0-9]{4}\$"; do
    locale="${case%% *}"
    pattern="${case#* }"
    E2E_LANG="$locale" QT_QPA_PLATFORM=offscreen e2e_start
    wait_for 100 nc -z 127.0.0.1 13 || fail "port 13 does not answer under $locale"
    text="$(nc -w 5 127.0.0.1 13 </dev/null)"
    echo "$locale: $text" | tee -a "$E2E_ARTIFACTS/$E2E_NAME.txt"
    echo "$text" | grep -Eq "$pattern" || fail "daytime text under $locale: $text"
    kill "$E2E_PROGRAM"
    wait_for 100 e2e_program_ended || fail "the program did not end under $locale"
done
echo "daytime locales: ok"
