# Shared pieces of the end-to-end scenarios: a private network, a private virtual display with a
# window manager and a notification area, a fresh home folder, the built program, and
# screenshots as artefacts. Source it; set E2E_NAME first.
set -euo pipefail

# The servers and system tools the scenarios start are in sbin, which a normal user's PATH often
# lacks; in the scenario's namespace they are root's to run.
PATH="$PATH:/usr/sbin:/sbin"

# A scenario that cannot run ends with this status, which CTest reports as skipped.
E2E_SKIPPED=77
e2e_skip() {
    echo "SKIPPED: $E2E_NAME $*"
    exit "$E2E_SKIPPED"
}

# Each scenario runs in a network namespace of its own, so the program can use the real ports
# and nothing it does reaches any other program or host. A normal user gets there through a user
# namespace of their own, in which they are root (and so own the namespace's ports); the user's
# ranges in /etc/subuid and /etc/subgid, where the system has them, give it the other user ids
# the peers switch to.
# A scenario that sets E2E_PRIVATE_MOUNTS gets a mount namespace of its own as well.
if [ -z "${E2E_IN_NAMESPACE:-}" ]; then
    namespaces=(--net)
    if [ -n "${E2E_PRIVATE_MOUNTS:-}" ]; then namespaces+=(--mount --propagation private); fi
    if [ "$(id -u)" = 0 ]; then
        exec env E2E_IN_NAMESPACE=machine unshare "${namespaces[@]}" -- bash "$0" "$@"
    fi
    for ids in "--map-auto" ""; do
        # shellcheck disable=SC2086 # no option is one of the two choices
        if unshare --user --map-root-user $ids "${namespaces[@]}" true 2>/dev/null; then
            exec env E2E_IN_NAMESPACE=user E2E_OTHER_IDS="${ids:+1}" \
                unshare --user --map-root-user $ids "${namespaces[@]}" -- bash "$0" "$@"
        fi
    done
    e2e_skip "needs root, or a kernel that lets a user create user namespaces (see user.max_user_namespaces)"
fi
ip link set lo up

# e2e_require_machine_root <why>: what only the machine's own root may do.
e2e_require_machine_root() {
    [ "$E2E_IN_NAMESPACE" = machine ] || e2e_skip "needs the machine's root $1; it ran as a normal user in a user namespace"
}

# e2e_require_other_ids <why>: programs of the scenario switch to user ids other than root's.
e2e_require_other_ids() {
    [ "$E2E_IN_NAMESPACE" = machine ] || [ -n "${E2E_OTHER_IDS:-}" ] ||
        e2e_skip "needs user ids other than its own $1: the user namespace has only root's (install uidmap and give the user ranges in /etc/subuid and /etc/subgid)"
}

# e2e_require_program_for <uid>: the program can be started under that user id.
e2e_require_program_for() {
    setpriv --reuid="$1" --regid="$1" --clear-groups test -x "$TESSLANE" ||
        e2e_skip "needs the program to be reachable by user id $1, but a folder above $TESSLANE is closed to other users"
}

: "${TESSLANE:?path of the built program}"
: "${E2E_ARTIFACTS:?folder for screenshots}"
mkdir -p "$E2E_ARTIFACTS"
# What an earlier run of this scenario left must not pass for this run's.
rm -f "$E2E_ARTIFACTS/$E2E_NAME"-* "$E2E_ARTIFACTS/$E2E_NAME".*
E2E_TMP="$(mktemp -d "/tmp/tesslane-e2e-$E2E_NAME.XXXXXX")"
chmod 755 "$E2E_TMP"
E2E_PIDS=()
E2E_PROGRAMS=()

# The program ends first, while its display is still there, so it ends the way it would in a
# session (and a sanitized build runs its leak check) rather than on a broken connection.
e2e_cleanup() {
    local pid
    for pid in "${E2E_PROGRAMS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${E2E_PROGRAMS[@]}"; do
        for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null && sleep 0.1 || break; done
    done
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    # A peer that does not end on TERM (a panel saving its state while its display and bus go
    # away) must not keep the scenario running past its end.
    for pid in "${E2E_PIDS[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null && sleep 0.1 || break; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait "${E2E_PIDS[@]}" 2>/dev/null || true
    local reported=""
    if [ -n "${E2E_SANITIZED:-}" ] &&
        grep -Eqs 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$E2E_TMP/program.log"; then
        cp "$E2E_TMP/program.log" "$E2E_ARTIFACTS/$E2E_NAME-program.log"
        echo "FAIL: sanitizer report, see $E2E_ARTIFACTS/$E2E_NAME-program.log" >&2
        grep -E -A 30 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$E2E_TMP/program.log" | head -n 60 >&2
        reported=1
    fi
    rm -rf "$E2E_TMP"
    # A report fails the scenario whatever its steps said; otherwise their status stands.
    if [ -n "$reported" ]; then exit 1; fi
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    e2e_shot "failure" || true
    if [ -s "$E2E_TMP/program.log" ]; then
        cp "$E2E_TMP/program.log" "$E2E_ARTIFACTS/$E2E_NAME-program.log"
        echo "--- program output:" >&2
        tail -n 40 "$E2E_TMP/program.log" >&2
    fi
    exit 1
}

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
    local tries="$1"; shift
    for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# e2e_double_click <command naming the window> <check>: a double click on a tray icon, until the
# check holds. Under load the second press can come after the double-click interval, and the two
# count as single clicks, which a tray icon ignores; so the double click is given three times.
e2e_double_click() {
    local window
    for _ in 1 2 3; do
        window="$($1)" || true
        [ -n "$window" ] && xdotool mousemove --window "$window" 11 11 click --repeat 2 --delay 100 1
        wait_for 50 "${@:2}" && return 0
    done
    return 1
}

# e2e_display [no-tray]: the virtual display, its window manager and, unless told, its tray.
e2e_display() {
    # A network namespace makes only the server's abstract socket private. Its socket file and
    # its compiled keymap (server-N.xkm, written and removed again by each server that starts)
    # are named after the display number, so scenarios side by side that all took :0 removed
    # each other's. Each takes a number no running display holds; the lock on the socket folder
    # keeps two starting scenarios from taking the same one before either server has bound it.
    local sockets=/tmp/.X11-unix lock n
    [ -d "$sockets" ] || mkdir -m 1777 "$sockets" 2>/dev/null || [ -d "$sockets" ] ||
        fail "no virtual display: cannot make $sockets"
    exec {lock}<"$sockets"
    flock -w 60 "$lock" || fail "no virtual display: $sockets stayed locked"
    for n in $(seq 100 999); do
        [ -e "$sockets/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    # The server must not inherit the lock, or it would hold it for its whole life.
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$E2E_TMP/display.log" 2>&1 {lock}<&- &
    E2E_PIDS+=($!)
    # A server that never binds is reported by the check below, with its output.
    wait_for 200 test -S "$sockets/X$n" || true
    exec {lock}<&-
    export DISPLAY=":$n"
    # Each X client is bounded too: one that reached a server not yet answering would wait for ever.
    if ! wait_for 100 timeout 2 xdpyinfo; then
        cat "$E2E_TMP/display.log" >&2
        fail "no virtual display"
    fi
    openbox >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    [ "${1:-}" = no-tray ] || e2e_tray
}

# Starts the notification area (trayer, an XEmbed tray); its process is E2E_TRAY.
e2e_tray() {
    local attempt
    for attempt in 1 2; do
        trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
            --transparent false --tint 0x404040 >/dev/null 2>&1 &
        E2E_TRAY=$!
        E2E_PIDS+=("$E2E_TRAY")
        # A machine busy with many scenarios can take long to map the panel's first window.
        wait_for 300 timeout 2 xdotool search --class trayer && return 0
        kill "$E2E_TRAY" 2>/dev/null || true
    done
    fail "no notification area"
}

# A session bus of the scenario's own, for the program and the desktop's services (those it
# starts on demand get the scenario's home and folders); its address is E2E_SESSION_BUS, and the
# scenario's own tools use it too. With "private", no service on it is started on demand: each is
# there because the scenario started it (a keyring scenario needs one that can also be absent).
e2e_session_bus() {
    command -v dbus-daemon >/dev/null || e2e_skip "needs dbus-daemon for a session bus"
    local socket="$E2E_TMP/session-bus" config=(--session) home="${E2E_HOME:-$E2E_TMP/home}"
    if [ "${1:-}" = private ]; then
        cat >"$E2E_TMP/bus.conf" <<'CONF'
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
        config=(--config-file="$E2E_TMP/bus.conf")
    fi
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$E2E_TMP" NO_AT_BRIDGE=1 \
        dbus-daemon "${config[@]}" --nofork --nopidfile --address="unix:path=$socket" \
        >"$E2E_TMP/session-bus.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 100 test -S "$socket" || fail "the session bus did not start: $(cat "$E2E_TMP/session-bus.log")"
    E2E_SESSION_BUS="unix:path=$socket"
    export DBUS_SESSION_BUS_ADDRESS="$E2E_SESSION_BUS"
}

# e2e_need_descriptors <connections>: a peer of the scenario holds that many connections open,
# more than a normal user's default limit of descriptors allows.
e2e_need_descriptors() {
    local needed=$(($1 + 64))
    if [ "$(ulimit -Sn)" != unlimited ] && (($(ulimit -Sn) < needed)); then
        ulimit -Sn "$needed" 2>/dev/null ||
            e2e_skip "needs $needed descriptors for its peer, above this user's hard limit of $(ulimit -Hn)"
    fi
}

# A home folder owned by the given user id (default: the caller).
e2e_home() {
    E2E_HOME="$E2E_TMP/home"
    mkdir -p "$E2E_HOME"
    if [ -n "${1:-}" ]; then chown "$1:$1" "$E2E_HOME"; fi
    E2E_HIVE="$E2E_HOME/.config/tesslane/HKCU.reg"
}

# Starts the program; extra words go before it (for example setpriv ...). A sanitized build keeps
# the sanitizer options the test runs under (every report ends the program and fails the
# scenario); every start's output goes to one log.
e2e_start() {
    local sanitizer=()
    if [ -n "${E2E_SANITIZED:-}" ]; then
        sanitizer=(ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}"
            LSAN_OPTIONS="${LSAN_OPTIONS:-}")
    fi
    local desktop=()
    if [ -n "${E2E_SESSION_BUS:-}" ]; then desktop+=(DBUS_SESSION_BUS_ADDRESS="$E2E_SESSION_BUS"); fi
    if [ -n "${E2E_WAYLAND_DISPLAY:-}" ]; then desktop+=(WAYLAND_DISPLAY="$E2E_WAYLAND_DISPLAY"); fi
    env -i PATH="$PATH" DISPLAY="${DISPLAY:-}" HOME="$E2E_HOME" LANG="${E2E_LANG:-C.UTF-8}" \
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}" "${desktop[@]}" \
        XDG_CONFIG_HOME="$E2E_HOME/.config" XDG_DATA_HOME="$E2E_HOME/.local/share" \
        XDG_RUNTIME_DIR="$E2E_TMP" "${sanitizer[@]}" "$@" "$TESSLANE" >>"$E2E_TMP/program.log" 2>&1 &
    E2E_PROGRAM=$!
    E2E_PIDS+=("$E2E_PROGRAM")
    E2E_PROGRAMS+=("$E2E_PROGRAM")
}

# e2e_enter_text <text>: puts the text into the focused field as a user would. Text outside
# ASCII is pasted: xdotool types such a character by remapping a spare key for the moment, and
# under load the program can read the key before the new mapping, so the character was lost.
e2e_enter_text() {
    if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then
        printf '%s' "$1" | xclip -selection clipboard -i
        sleep 0.2
        xdotool key ctrl+v
        sleep 0.2
    else
        xdotool type --delay 30 "$1"
    fi
}

e2e_window() { xdotool search --onlyvisible --name "^$1\$" | head -n1; }

# Gives a window the keyboard, so what xdotool types reaches it.
e2e_focus() {
    local w
    w="$(e2e_window "$1")"
    [ -n "$w" ] || fail "no window $1"
    # --sync waits until the window manager has obeyed, for ever if it never does: bounded.
    timeout 5 xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
    timeout 5 xdotool windowfocus --sync "$w" >/dev/null 2>&1 || true
    sleep 0.2
}

# Opens the tray menu and presses a menu key until the window named $2 appears.
e2e_menu_command() {
    local key="$1" window="$2"
    for _ in 1 2 3; do
        e2e_tray_menu
        xdotool key "$key"
        wait_for 50 e2e_window "$window" && return 0
        xdotool key Escape
    done
    fail "menu key $key did not open $window"
}

e2e_shot() {
    [ -n "${DISPLAY:-}" ] || return 0
    import -window root "$E2E_ARTIFACTS/$E2E_NAME-$1.png"
}

# The program's icons docked in the notification area (the tray gives each 22x22 pixels), one
# window id a line, in the order they were created.
e2e_icons() {
    local w
    for w in $(xdotool search --class tesslane 2>/dev/null); do
        if xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 22' &&
            xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$w"
        fi
    done
}

# The main icon: the first one docked (scenarios with more icons pin it in E2E_MAIN_ICON).
e2e_tray_icon() {
    if [ -n "${E2E_MAIN_ICON:-}" ]; then
        # Read whole: a search that stopped at the first line would break the listing's pipe.
        local icons
        icons="$(e2e_icons)"
        grep -qx "$E2E_MAIN_ICON" <<<"$icons" && echo "$E2E_MAIN_ICON"
        return
    fi
    local first
    first="$(e2e_icons | head -n1)"
    [ -n "$first" ] && echo "$first"
}

# Hovers over the icon $1 and prints its tooltip as read off the screen.
e2e_tooltip() {
    local w tip=""
    xdotool mousemove 512 300
    sleep 0.3
    # An entry and then a motion inside the icon, as a hand makes them.
    xdotool mousemove --window "$1" 5 5
    sleep 0.2
    xdotool mousemove --window "$1" 11 11
    for _ in $(seq 50); do
        sleep 0.1
        for w in $(xdotool search --class tesslane 2>/dev/null); do
            xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP &&
                xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && tip="$w"
        done
        [ -n "$tip" ] && break
    done
    [ -n "$tip" ] || return 1
    sleep 0.2
    import -window "$tip" "$E2E_TMP/tooltip.png"
    cp "$E2E_TMP/tooltip.png" "$E2E_ARTIFACTS/$E2E_NAME-tooltip.png"
    convert "$E2E_TMP/tooltip.png" -resize 400% -colorspace Gray "$E2E_TMP/tooltip-large.png"
    tesseract "$E2E_TMP/tooltip-large.png" - --psm 7 2>/dev/null
}

# The tooltip of icon $1 reads $2. It is read by character recognition, so only letters and
# digits are compared, case aside.
e2e_tooltip_is() {
    local read
    read="$(e2e_tooltip "$1" | tr -cd 'A-Za-z0-9' | tr 'A-Z' 'a-z')"
    [ "$read" = "$(printf '%s' "$2" | tr -cd 'A-Za-z0-9' | tr 'A-Z' 'a-z')" ]
}

# A popup of the program taller than one line is on screen.
e2e_menu_open() {
    local w
    for w in $(xdotool search --onlyvisible --class tesslane 2>/dev/null); do
        [ "$(xwininfo -id "$w" 2>/dev/null | awk '/Height:/{print $2}')" -gt 100 ] && return 0
    done
    return 1
}

# Right-click on the icon opens its menu.
e2e_tray_menu() {
    wait_for 150 e2e_tray_icon || fail "no tray icon"
    # On a busy machine an icon just embedded can miss its first click; a menu that opened is
    # not clicked again.
    for _ in 1 2 3; do
        xdotool mousemove --window "$(e2e_tray_icon)" 11 11 click 3
        if wait_for 50 e2e_menu_open; then
            sleep 0.3
            return 0
        fi
    done
    fail "no tray menu"
}

e2e_program_ended() { ! kill -0 "$E2E_PROGRAM" 2>/dev/null; }

# The client area of the window named $1 is $2 x $3 pixels.
e2e_client_size() {
    local w size
    w="$(e2e_window "$1")"
    [ -n "$w" ] || fail "no window $1"
    size="$(xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')"
    [ "$size" = "$2x$3" ] || fail "window $1 is $size, not $2x$3"
}

e2e_window_gone() { [ -z "$(e2e_window "$1")" ]; }

# The Motif hints of window $1 name the functions $2 and none of the functions $3 (blank-separated
# names out of ALL RESIZE MOVE MINIMIZE MAXIMIZE CLOSE). Without the functions flag a window
# manager offers every function, so that counts as asking for all of them.
e2e_motif_functions() {
    local hints flags functions name bit
    hints="$(xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' ')"
    IFS=, read -r flags functions _ <<<"$hints"
    [ -n "$flags" ] || return 1
    (( flags & 1 )) || functions=1
    declare -A bits=([ALL]=1 [RESIZE]=2 [MOVE]=4 [MINIMIZE]=8 [MAXIMIZE]=16 [CLOSE]=32)
    for name in $2; do
        bit=${bits[$name]}
        (( functions & bit )) || { echo "missing $name in $hints" >&2; return 1; }
    done
    for name in $3; do
        bit=${bits[$name]}
        (( functions & bit )) && { echo "unwanted $name in $hints" >&2; return 1; }
    done
    return 0
}

# The text of the message box (caption "Tesslane"), read by character recognition, in lower case.
e2e_box_text() {
    local w
    w="$(e2e_window Tesslane)"
    [ -n "$w" ] || return 1
    import -window "$w" "$E2E_TMP/box.png"
    convert "$E2E_TMP/box.png" -resize 300% -colorspace Gray "$E2E_TMP/box-large.png"
    tesseract "$E2E_TMP/box-large.png" - --psm 6 2>/dev/null | tr '\n' ' ' | tr 'A-Z' 'a-z'
}
