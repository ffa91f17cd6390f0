#!/usr/bin/env bash
# Each dialog asks the window manager for the title-bar buttons it has and no others: the setup
# dialog and the About box can be closed, never minimised, maximised or resized; the send-mail
# window can be closed and minimised, never maximised or resized. The window manager here offers
# minimise on every window all the same: the About box, which has no such button, is back at
# once; a minimised statistics window is brought back, active, by its menu command.
E2E_NAME=title-bars
source "$(dirname "$0")/lib.sh"

# The window manager minimises the window named $1, as a click on its minimise button would.
minimise() {
    local w
    w="$(e2e_window "$1")"
    [ -n "$w" ] || fail "no window $1"
    # --sync waits until the window is out of sight, for ever if it never is: bounded.
    timeout 5 xdotool windowminimize --sync "$w" >/dev/null 2>&1 || true
}

# The window named $1 is in sight and not minimised.
shown_normal() {
    local w
    w="$(e2e_window "$1")"
    [ -n "$w" ] && ! xprop -id "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN
}

# The window named $1 has the keyboard.
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(e2e_window "$1")" ]; }

# The window named $1 asks the window manager (through its Motif hints) for the functions $2 and
# for none of the functions $3 (blank-separated).
expect_functions() {
    local w
    w="$(e2e_window "$1")"
    [ -n "$w" ] || fail "no window $1"
    e2e_motif_functions "$w" "$2" "$3" || fail "$1 asks for the wrong title-bar functions"
}

e2e_display
e2e_home
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"

e2e_menu_command s "Tesslane Setup"  # &Setup...
expect_functions "Tesslane Setup" "MOVE CLOSE" "MINIMIZE MAXIMIZE RESIZE ALL"
e2e_shot "setup"
e2e_focus "Tesslane Setup"
xdotool key Escape
wait_for 50 e2e_window_gone "Tesslane Setup" || fail "setup dialog stayed"

e2e_menu_command a About  # &About...
expect_functions About "MOVE CLOSE" "MINIMIZE MAXIMIZE RESIZE ALL"
minimise About
wait_for 50 shown_normal About || fail "the About box stayed minimised"
e2e_focus About
xdotool key Escape
wait_for 50 e2e_window_gone About || fail "About box stayed"

e2e_menu_command t Statistics  # S&tatistics...
minimise Statistics
# A window manager busy with many scenarios may let the first request pass.
wait_for 50 e2e_window_gone Statistics || { minimise Statistics; wait_for 50 e2e_window_gone Statistics; } ||
    fail "the statistics window was not minimised"
e2e_menu_command t Statistics
wait_for 50 shown_normal Statistics || fail "the statistics window stayed minimised"
wait_for 50 active Statistics || fail "the statistics window came back inactive"
e2e_focus Statistics
xdotool key Escape
wait_for 50 e2e_window_gone Statistics || fail "statistics window stayed"

for _ in 1 2 3; do
    e2e_tray_menu
    xdotool key m e  # &Mail, S&end E-Mail...
    wait_for 50 e2e_window "Send E-Mail" && break
    xdotool key Escape Escape
done
wait_for 50 e2e_window "Send E-Mail" || fail "no send-mail window"
expect_functions "Send E-Mail" "MOVE CLOSE MINIMIZE" "MAXIMIZE RESIZE ALL"
e2e_shot "send-mail"
echo "title bars: ok"
