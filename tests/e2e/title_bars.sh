#!/usr/bin/env bash
# Each dialog asks the window manager for the title-bar buttons it has and no others: the setup
# dialog and the About box can be closed, never minimised, maximised or resized; the send-mail
# window can be closed and minimised, never maximised or resized.
E2E_NAME=title-bars
source "$(dirname "$0")/lib.sh"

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
e2e_focus About
xdotool key Escape
wait_for 50 e2e_window_gone About || fail "About box stayed"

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
