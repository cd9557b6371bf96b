#!/usr/bin/env bash
# A silent install into an empty machine puts the program and the uninstaller in place, registers
# the uninstall entry, the Start menu shortcut and the event source, and starts nothing (what an
# installer started would run with its elevated token, perhaps as another account than the
# user's). A second silent install (an upgrade over the same version) keeps the user's rules,
# alert log, settings and logon task, and the event source.
source "$(dirname "$0")/installer_lib.sh"
installer_setup
rm -rf "$INSTALL_DIR"

silent_install
expect_eq "the silent install succeeds" "$RC" 0
expect_eq "the program is the build's" "$(md5_of "$INSTALL_DIR/quenmarl.exe")" "$(md5_of "$QUENMARL_EXE")"
check "the uninstaller is in place" test -f "$INSTALL_DIR/uninstall.exe"
expect_eq "nothing else is installed" "$(ls "$INSTALL_DIR")" $'quenmarl.exe\nuninstall.exe'
check "the Start menu shortcut exists" test -f "$SHORTCUT"
expect_eq "the uninstall entry" "$(uninstall_entry)" "$(printf '%s\n' \
  $'DisplayIcon\tREG_SZ\tC:\\Program Files\\Quenmarl\\quenmarl.exe,0' \
  $'DisplayName\tREG_SZ\tQuenmarl' \
  $'DisplayVersion\tREG_SZ\t0.0.5.0' \
  "$(printf 'EstimatedSize\tREG_DWORD\t0x%x' "$(folder_kb "$INSTALL_DIR")")" \
  $'InstallLocation\tREG_SZ\tC:\\Program Files\\Quenmarl' \
  $'NoModify\tREG_DWORD\t0x1' \
  $'NoRepair\tREG_DWORD\t0x1' \
  $'Publisher\tREG_SZ\tQuenmarl' \
  $'QuietUninstallString\tREG_SZ\t"C:\\Program Files\\Quenmarl\\uninstall.exe" /S' \
  $'UninstallString\tREG_SZ\t"C:\\Program Files\\Quenmarl\\uninstall.exe"')"

expect_eq "the event source is registered with the program's message table" \
  "$(hklm_values "$EVENT_SOURCE_KEY")" "$EVENT_SOURCE_VALUES"

check_not "the silent install started no program" find_tray 3000

# The user's data and start at logon, then the same version installed over itself.
write_one_rule "nothing-matches.exe" 0.0 0 3 60
printf '\xef\xbb\xbfline one\r\n' >"$DATA_DIR/alerts.log"
reg_set PollIntervalSec REG_DWORD 7
make_admin_task || die "no task to keep"
BEFORE_DATA=$(folder_state "$DATA_DIR")
BEFORE_TASK=$(md5_of "$TASKS_DIR/QuenmarlAdminAutoStart")
BEFORE_SETTINGS=$(reg_dump)
silent_install
expect_eq "the upgrade succeeds" "$RC" 0
expect_eq "the upgrade keeps rules.json and alerts.log" "$(folder_state "$DATA_DIR")" "$BEFORE_DATA"
expect_eq "the upgrade keeps the task" "$(md5_of "$TASKS_DIR/QuenmarlAdminAutoStart")" "$BEFORE_TASK"
expect_eq "the upgrade keeps the settings" "$(reg_dump)" "$BEFORE_SETTINGS"
expect_eq "the upgrade keeps the event source" "$(hklm_values "$EVENT_SOURCE_KEY")" "$EVENT_SOURCE_VALUES"
check_not "the upgrade started no program" find_tray 3000
