#!/usr/bin/env bash
# A second start while an instance runs hands over to it: the first instance opens its main window,
# the second ends with 0 and changes no file and no registry value. The tray switch of a second start
# does not matter, and repeated hand-overs keep one main window.
source "$(dirname "$0")/lib.sh"
e2e_setup

q_start /tray
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
FIRST_TRAY=$TRAY_HWND
wait_until 10 reg_value LastRunVersion >/dev/null || fail "LastRunVersion not written within 10 s"
sleep 1
expect_eq "no window on screen before the hand-over" "$(visible_windows "$TRAY_PID")" ""

state() {
  reg_dump
  echo "-- Run key"
  reg_dump "$RUN_KEY"
  echo "-- data folder"
  folder_state "$DATA_DIR"
}
BEFORE=$(state)

q_run 30
expect_eq "exit code of the second start" "$RC" 0
MAIN=$(probe wait-visible --pid "$TRAY_PID" --title "$MAIN_TITLE" --timeout 10000) ||
  fail "the first instance did not open its main window within 10 s"
expect_eq "the main window is a dialog" "$(cut -f2 <<<"$MAIN")" "#32770"
find_tray 0 || die "the first instance's tray window went away"
expect_eq "still the first instance's tray window" "$TRAY_HWND" "$FIRST_TRAY"
expect_eq "the second start changed no file and no value" "$(state)" "$BEFORE"

# Another start, with /tray, while the main window is open: still exactly one main window.
q_run 30 /tray
expect_eq "exit code of a second start with /tray" "$RC" 0
sleep 1
expect_eq "one main window after two hand-overs" "$(visible_windows "$TRAY_PID")" "$(printf '#32770\t%s' "$MAIN_TITLE")"

# Closing the main window does not end the program; the next hand-over, with /tray, opens it again.
probe post --hwnd "$(cut -f1 <<<"$MAIN")" --msg $WM_CLOSE >/dev/null || fail "cannot post WM_CLOSE to the main window"
wait_until 10 '[ -z "$(visible_windows "$TRAY_PID")" ]' || fail "the main window did not close"
check "closing the main window leaves the program running" find_tray 0
q_run 30 /tray
expect_eq "exit code of a second start with /tray" "$RC" 0
probe wait-visible --pid "$TRAY_PID" --title "$MAIN_TITLE" --timeout 10000 >/dev/null ||
  fail "a second start with /tray did not bring up the main window"

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code of the first instance" "$RC" 0
check "no window of the program is left" tray_gone 0
