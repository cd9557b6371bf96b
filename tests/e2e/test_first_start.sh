#!/usr/bin/env bash
# First start of a fresh installation at logon ("/tray"): the hidden tray window, the tray icon with
# its tip, the instance marker, the version and notice values, no window on screen; then "-terminate", which returns only after the
# running instance has saved the empty rule list and every setting with its default.
source "$(dirname "$0")/lib.sh"
e2e_setup

q_start /tray
FIRST=$Q_PID
find_tray 20000 || die "no tray window (class $TRAY_CLASS, title $TRAY_TITLE) within 20 s"
expect_eq "the tray window is hidden" "$TRAY_VISIBLE" 0
check "the instance marker Global\\QuenmarlRunning exists" probe event --name 'Global\QuenmarlRunning'

# LastRunVersion is the last step of the start, after the main window would have been asked for.
wait_until 10 reg_value LastRunVersion >/dev/null || fail "LastRunVersion not written within 10 s"
expect_eq "LastRunVersion" "$(reg_value LastRunVersion)" "$(printf 'REG_SZ\t16\t0.0.5.0')"
expect_eq "RulesDisabledNoticeShown (fresh installation: set at once)" \
  "$(reg_value RulesDisabledNoticeShown)" "$(printf 'REG_DWORD\t4\t1')"
sleep 1.5
expect_eq "no window on screen after a start with /tray" "$(visible_windows "$TRAY_PID")" ""
# The common controls load with the first window that needs them, not at start.
MODULES=$(probe modules --pid "$TRAY_PID")
check "the tray's modules can be listed" grep -qi 'quenmarl\.exe' <<<"$MODULES"
check_not "no common controls loaded by the tray at start" grep -qi 'comctl32' <<<"$MODULES"
expect_eq "the tray icon is there with the version tip" "$(tray_tips)" "$(printf '0\tQuenmarl 0.0.5.0 BETA')"
check "the data folder exists" test -d "$DATA_DIR"
check "loading found no rules file and wrote none" test ! -e "$DATA_DIR/rules.json"
check "no alert log without alerts" test ! -e "$DATA_DIR/alerts.log"

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
# "-terminate" waits until the message has been handled: the exit sequence has saved by now.
expect_eq "rules.json right after -terminate returned (empty list)" "$(shown_bytes "$DATA_DIR/rules.json")" "$EMPTY_RULES_SHOWN"
q_wait "$FIRST" 15
expect_eq "exit code of the terminated instance" "$RC" 0
check "the tray window is gone" tray_gone 0
expect_eq "the tray icon is gone" "$(tray_tips)" ""
check_not "the instance marker is gone" probe event --name 'Global\QuenmarlRunning'

expect_eq "every setting saved with its default" "$(reg_dump)" "$(printf '%s\n' \
  "AlertActions	REG_DWORD	4	3" \
  "Exclusions	REG_MULTI_SZ	2	" \
  "IncludeBetas	REG_DWORD	4	1" \
  "LastRunVersion	REG_SZ	16	0.0.5.0" \
  "LogFilePath	REG_SZ	$(( (${#APPDATA_WIN} + 21) * 2 ))	$APPDATA_WIN\\Quenmarl\\alerts.log" \
  "NotificationThrottleSec	REG_DWORD	4	30" \
  "PollIntervalSec	REG_DWORD	4	30" \
  "RulesDisabledNoticeShown	REG_DWORD	4	1" \
  "SoundFilePath	REG_SZ	2	" \
  "UpdateCheckIntervalHours	REG_DWORD	4	24")"
expect_eq "no Run value is made by a start" "$(reg_value Quenmarl "$RUN_KEY")" ""
