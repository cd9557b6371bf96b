#!/usr/bin/env bash
# A silent uninstall while the program runs: the instance is ended, the logon task (removed by the
# program's own "--remove-admin-task") and the Run value are gone, and so are the files, the Start
# menu shortcut, the uninstall entry and the event source; rules.json, alerts.log and
# Software\Quenmarl stay. The interactive uninstaller asks, and Yes deletes them.
source "$(dirname "$0")/installer_lib.sh"
installer_setup
rm -rf "$INSTALL_DIR"
silent_install
[ "$RC" = 0 ] || die "the install failed ($RC)"
check "the install registered the event source" event_source_key_exists

# The user's data, the Run value and the task (which the program at start would prefer to the Run
# value, so it is made once the program runs).
write_one_rule "nothing-matches.exe" 0.0 0 3 60
printf '\xef\xbb\xbfline one\r\n' >"$DATA_DIR/alerts.log"
reg_set PollIntervalSec REG_DWORD 7
q_start /tray
find_tray 20000 || die "the program did not start again"
reg_set Quenmarl REG_SZ "\"$EXE_WIN\" /tray" "$RUN_KEY"
make_admin_task || die "no task to remove"

silent_uninstall
check "the running instance was ended" tray_gone 1000
check_not "the task is gone" test -e "$TASKS_DIR/QuenmarlAdminAutoStart"
check_not "the Run value is gone" reg_value Quenmarl "$RUN_KEY"
check_not "the program folder is gone" test -e "$INSTALL_DIR"
check_not "the shortcut is gone" test -e "$SHORTCUT"
expect_eq "the uninstall entry is gone" "$(uninstall_entry)" ""
check_not "the event source is gone" event_source_key_exists
check "rules.json is kept" grep -q nothing-matches.exe "$DATA_DIR/rules.json"
expect_eq "alerts.log is kept" "$(shown_bytes "$DATA_DIR/alerts.log")" "<BOM>line one<CR>"
expect_eq "the settings are kept" "$(reg_value PollIntervalSec)" $'REG_DWORD\t4\t7'

# Interactively, the uninstaller asks whether the user's data goes too (No is the default; "/S"
# keeps it, as above); Yes deletes rules.json, the alert log and Software\Quenmarl.
silent_install
[ "$RC" = 0 ] || die "the second install failed ($RC)"
q_start /tray
find_tray 20000 || die "the program did not start after the second install"
wine64 "$UNINSTALLER_WIN" >"$E2E_WORK/uninstall-interactive.out" 2>&1 </dev/null &
E2E_BACKGROUND+=("$!")
# The pages' window title: the caption and the blank sub-caption that NSIS's Modern UI adds.
driver find --title "Quenmarl Uninstall " --timeout 20000 >/dev/null || die "no uninstaller window"
# The confirmation page's Uninstall button (id 1), pressed by message rather than by key, which
# could reach the page before it has the focus.
driver click --title "Quenmarl Uninstall " --id 1 --bm-click >/dev/null || fail "no Uninstall button"
expect_eq "the question" "$(driver box --title "Quenmarl Uninstall" --press 6 --timeout 20000)" \
  "Also delete your Quenmarl rules, alert log and settings?"
check "the running instance was ended" tray_gone 1000
check "Yes deletes the data folder" wait_until 10 '[ ! -e "$DATA_DIR" ]'
check "Yes deletes the settings" wait_until 10 '[ "$(reg_dump)" = "no such key" ]'
check_not "the program folder is gone" test -e "$INSTALL_DIR"
