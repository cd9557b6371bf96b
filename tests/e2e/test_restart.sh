#!/usr/bin/env bash
# "-restart" asks the running instance to end, waits for it, and starts anew in its place; with
# nothing running it simply starts. A terminate message posted by another program ends an instance too.
source "$(dirname "$0")/lib.sh"
e2e_setup

q_start /tray
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
FIRST_WIN_PID=$TRAY_PID
wait_until 10 reg_value LastRunVersion >/dev/null || fail "LastRunVersion not written within 10 s"

q_start -restart /tray
SECOND=$Q_PID
q_wait "$FIRST" 15
expect_eq "the running instance ended with 0 when asked by -restart" "$RC" 0
# The old instance's exit sequence saved its rules before the new one loaded them.
expect_eq "rules.json saved by the ended instance" "$(shown_bytes "$DATA_DIR/rules.json")" "$EMPTY_RULES_SHOWN"
find_tray 20000 || die "no tray window after -restart"
check "the tray window now belongs to the new instance" test "$TRAY_PID" != "$FIRST_WIN_PID"
check "the new instance runs on" kill -0 "$SECOND"
sleep 1
expect_eq "a restart with /tray opens no window" "$(visible_windows "$TRAY_PID")" ""

# With "/tray" beside it, "-terminate" still only ends the running instance (a start instead would
# not have ended within the run's time limit).
q_run 20 -terminate /tray
expect_eq "exit code of -terminate /tray" "$RC" 0
q_wait "$SECOND" 15
expect_eq "exit code of the restarted instance" "$RC" 0

# Nothing runs: "-restart" starts normally.
rm "$DATA_DIR/rules.json"
q_start -restart /tray
THIRD=$Q_PID
find_tray 20000 || fail "-restart with nothing running did not start"
# Another program (an installer, say) ends it by posting the terminate message to the tray window.
probe post --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg $UWM_TERMINATE >/dev/null || fail "cannot post UWM_TERMINATE"
q_wait "$THIRD" 15
expect_eq "exit code of the instance started by -restart alone, ended by a posted UWM_TERMINATE" "$RC" 0
expect_eq "rules.json saved on the posted UWM_TERMINATE" "$(shown_bytes "$DATA_DIR/rules.json")" "$EMPTY_RULES_SHOWN"
