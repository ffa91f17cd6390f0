#!/usr/bin/env bash
# The toolkit's Wayland platform, under Weston (its X11 back end, whose seat is the virtual
# display's keyboard and pointer): the program answers finger, keeps its X11-only code out of
# the way (an X11 tray on the same display is no place for its icons, so its own window comes),
# opens Setup from that window and the login prompt, and ends by E&xit.
E2E_NAME=wayland
source "$(dirname "$0")/lib.sh"
command -v weston >/dev/null || e2e_skip "needs Weston"
plugins="$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)"
[ -e "$plugins/platforms/libqwayland-generic.so" ] ||
    e2e_skip "needs the toolkit's Wayland platform (qt6-wayland)"
e2e_require_other_ids "to run the program as a user id the system has no name for"
uid=43219
while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
e2e_require_program_for "$uid"

# The X11 display has a tray: a program on Wayland must not count it.
e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
runtime="$E2E_TMP/wayland-run"
mkdir -m 700 "$runtime"
env XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --use-pixman --no-config \
    --socket=wayland-e2e --width=1000 --height=700 --idle-time=0 >"$E2E_TMP/weston.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 100 test -S "$runtime/wayland-e2e" || fail "Weston did not start: $(tail -n 20 "$E2E_TMP/weston.log")"
# The second run's user reaches the compositor too.
chmod 711 "$runtime"
chmod 777 "$runtime/wayland-e2e"
E2E_WAYLAND_DISPLAY="$runtime/wayland-e2e"
wait_for 100 xdotool search --class Weston || fail "no Weston window on the display"
weston_window="$(xdotool search --class Weston | head -n1)"
# Keys typed on the display go to Weston, which hands them to its focused window.
keys() {
    timeout 5 xdotool windowactivate --sync "$weston_window" >/dev/null 2>&1 || true
    sleep 0.3
    xdotool "$@"
}
# Weston's output reads $1 (character recognition, case aside): its windows cannot be asked
# for by name from outside, so what it shows is read off the screen.
screen_reads() {
    import -window root "$E2E_TMP/screen.png"
    convert "$E2E_TMP/screen.png" -resize 200% -colorspace Gray "$E2E_TMP/screen-large.png"
    tesseract "$E2E_TMP/screen-large.png" - 2>/dev/null | tr -s ' \n' ' ' | grep -qiF "$1"
}
shows() { for _ in $(seq 20); do screen_reads "$1" && return 0; sleep 0.5; done; return 1; }
# The program's windows are on Wayland: none of them is an X11 window.
no_x11_windows() { [ -z "$(xdotool search --class tesslane 2>/dev/null)" ]; }

# The toolkit's Wayland plugin leaves its display connection, keymaps and graphics libraries to
# the end of the process, partly in libraries it has unloaded by then, whose frames no
# suppression can name; the sanitized run still fails on any memory error or undefined
# behaviour, and the other scenarios check the program's own leaks.
if [ -n "${E2E_SANITIZED:-}" ]; then ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"; fi
QT_QPA_PLATFORM=wayland e2e_start TESSLANE_NO_AREA_WAIT_MS=1000
wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
wait_for 100 sh -c 'finger @127.0.0.1 | grep -q "^Login "' || fail "no user list on port 79"
shows "No notification area was found" || fail "no window of the program on Wayland"
! e2e_program_ended || fail "the program ended"
no_x11_windows || fail "the program made X11 windows"
[ -z "$(e2e_icons)" ] || fail "an icon was docked in the X11 tray"
e2e_shot "window"

# Setup from the program's window (its mnemonic), a real name typed and confirmed.
keys key alt+s
shows "User Information" || fail "Alt+S in the window did not open Setup"
e2e_shot "setup"
keys key Tab Tab ctrl+a
keys type --delay 20 "Wayland User"
keys key Return
wait_for 100 sh -c "grep -q '^\"RealName\"=\"Wayland User\"' '$E2E_HIVE'" ||
    fail "Setup from the window did not save the real name"
finger "$login@127.0.0.1" | grep -q "^Real Name: Wayland User" || fail "finger does not tell the new name"
# E&xit from the window, answered Yes.
# Weston gives the window the keyboard back once Setup has gone, which may take a moment.
asked=""
for _ in 1 2 3; do
    keys key alt+x
    shows "Are you sure" && asked=1 && break
done
[ -n "$asked" ] || fail "E&xit in the window did not ask the exit question"
e2e_shot "exit-question"
keys key y
wait_for 100 e2e_program_ended || fail "E&xit answered Yes did not end the program"
no_x11_windows || fail "the program made X11 windows"

# A user id without a name: the login prompt, on Wayland, takes the typed name.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Enable"="0"\r\n"EnableDayTime"="0"\r\n' >"$E2E_HIVE"
chown -R "$uid:$uid" "$E2E_HOME"
QT_QPA_PLATFORM=wayland e2e_start TESSLANE_NO_AREA_WAIT_MS=600000 \
    setpriv --reuid="$uid" --regid="$uid" --clear-groups
shows "Give login name" || fail "no login prompt on Wayland"
! e2e_program_ended || fail "the program ended before its login prompt"
e2e_shot "login-prompt"
keys type --delay 20 "Way Land"
keys key Return
wait_for 100 sh -c "grep -q '\"LoginNameUsed\"=\"Way_Land\"' '$E2E_HIVE'" || fail "the login prompt did not take the name"
no_x11_windows || fail "the program made X11 windows"
echo "wayland: ok"
