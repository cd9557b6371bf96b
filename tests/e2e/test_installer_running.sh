#!/usr/bin/env bash
# A silent install while the program runs: the running instance is ended first (its tray window goes
# away and its process ends, having saved its rules), the exe is replaced, and nothing is started: a
# program started by the installer would run with the installer's elevated token (an update that the
# program asks for brings it back through its own watcher). The Run value and the user's data stay
# as they were.
source "$(dirname "$0")/installer_lib.sh"
installer_setup

# An older program in place: the build's exe with bytes appended, which still runs.
cat "$QUENMARL_EXE" <(printf 'older build') >"$INSTALL_DIR/quenmarl.exe"
RUN_VALUE="\"$EXE_WIN\" /tray"
reg_set Quenmarl REG_SZ "$RUN_VALUE" "$RUN_KEY"
write_one_rule "nothing-matches.exe" 0.0 0 3 60
reg_set PollIntervalSec REG_DWORD 7
q_start /tray
OLD_PID=$Q_PID
find_tray 20000 || die "the older program did not start"
OLD_HWND=$TRAY_HWND
# The start has read alerts.log once LastRunVersion is written.
wait_until 10 reg_value LastRunVersion >/dev/null || fail "the older program did not finish its start within 10 s"
printf '\xef\xbb\xbfline one\r\n' >"$DATA_DIR/alerts.log"

silent_install
expect_eq "the silent install succeeds" "$RC" 0
q_wait "$OLD_PID" 10
expect_eq "the older program ended normally" "$RC" 0
expect_eq "the exe was replaced" "$(md5_of "$INSTALL_DIR/quenmarl.exe")" "$(md5_of "$QUENMARL_EXE")"
check_not "the installer started no program" find_tray 3000
expect_eq "the Run value is kept" "$(reg_value Quenmarl "$RUN_KEY" | cut -f1,3)" "$(printf 'REG_SZ\t%s' "$RUN_VALUE")"
# The ended instance saved its rules as it always does at exit; the installer wrote nothing there.
check "rules.json keeps the rule" grep -q nothing-matches.exe "$DATA_DIR/rules.json"
expect_eq "alerts.log is kept" "$(shown_bytes "$DATA_DIR/alerts.log")" "<BOM>line one<CR>"
expect_eq "the settings are kept" "$(reg_value PollIntervalSec)" $'REG_DWORD\t4\t7'
