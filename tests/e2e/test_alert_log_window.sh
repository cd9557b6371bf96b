#!/usr/bin/env bash
# The alert log window of a running program: alerts from live processes (a rule that Wine's own
# processes break, a poll every second) appear in it in alerts.log order, oldest on top; Export CSV
# through the save dialog ("Export Alert Log", proposing "Quenmarl alerts.csv") writes exactly the
# CSV of those alerts; a second window opens beside the first; Clear Log asks first, and answered
# No keeps everything; answered Yes it empties the first window, the log file and the history while
# the second keeps its rows; the window grows with its controls and does not shrink below its opening size.
source "$(dirname "$0")/lib.sh"
e2e_setup

write_one_rule "*" 0.0 1 2 0
reg_set PollIntervalSec REG_DWORD 1
LOG="$DATA_DIR/alerts.log"
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
two_polls_logged() { [ "$(log_lines | cut -f1 | sort -u | wc -l)" -ge 2 ]; }

q_start /tray
RUN=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
wait_until 15 two_polls_logged || die "alerts.log has no lines of two polls within 15 s"
# Paused, the history and the log stay as they are while the windows are read.
tray_menu_choose P || die "the tray menu's Pause Monitoring could not be chosen"
sleep 2
log "alerts.log: $(log_lines | wc -l) lines"

tray_menu_choose L || die "the tray menu's View Alert Log could not be chosen"
FIRST=$(windows_titled "$ALERT_LOG_TITLE" 10000 | head -n1)
[ -n "$FIRST" ] || die "no alert log window within 10 s"
check "the alert log window is visible" driver visible --hwnd "$FIRST"
expect_eq "the columns" "$(driver columns --hwnd "$FIRST" --id 1040)" $'Time\tPID\tProcess\tViolation'
ROWS=$(driver rows --hwnd "$FIRST" --id 1040)
log "first rows:"; head -n 3 <<<"$ROWS" | sed 's/^/    /'
expect_eq "the window lists alerts.log's alerts in its order, oldest on top" "$ROWS" "$(log_lines)"

# Export CSV through the save dialog: header, then each alert with time, process and violation quoted.
EXPORT="$APPDATA/alerts-export.csv"
driver click --hwnd "$FIRST" --id 1041 >/dev/null
driver find --title "Export Alert Log" --timeout 10000 >/dev/null || die "Export CSV opened no dialog titled Export Alert Log"
expect_eq "the export proposes a file name" \
  "$(driver get-text --title "Export Alert Log" --id 1148 --control-class Edit)" "Quenmarl alerts.csv"
save_dialog_choose "Export Alert Log" "$APPDATA_WIN\\alerts-export.csv" || fail "the save dialog did not take the path"
wait_until 5 '[ -f "$EXPORT" ]' || fail "no export file"
{ printf '\xef\xbb\xbfTime,PID,Process,Violation\r\n'
  log_lines | awk -F'\t' '{ printf "\"%s\",%s,\"%s\",\"%s\"\r\n", $1, $2, $3, $4 }'; } >"$E2E_WORK/expected.csv"
expect_eq "the exported file reads as the CSV of the alerts" "$(shown_bytes "$EXPORT")" "$(shown_bytes "$E2E_WORK/expected.csv")"
check "the exported file holds exactly those bytes" cmp -s "$EXPORT" "$E2E_WORK/expected.csv"

# An export that cannot be written (its temporary file's name is taken by a folder) says so and
# leaves the old file as it was, after the overwrite question was answered Yes.
cp "$EXPORT" "$E2E_WORK/export.before"
mkdir "$EXPORT.tmp"
BEFORE=$(folder_state "$APPDATA")
driver click --hwnd "$FIRST" --id 1041 >/dev/null
driver find --title "Export Alert Log" --timeout 10000 >/dev/null
driver set-text --title "Export Alert Log" --id 1148 --control-class Edit --text "$APPDATA_WIN\\alerts-export.csv" >/dev/null
driver click --title "Export Alert Log" --id 1 --control-class Button >/dev/null
# Wine's question, under the dialog's title, answered Yes.
driver box --title "Export Alert Log" --press 6 --timeout 10000 >/dev/null || fail "no overwrite question"
BOX_TEXT=$(driver box --title "Quenmarl" --press 1 --timeout 10000) || fail "no error box after a failed export"
expect_eq "the error box's text" "$BOX_TEXT" "Failed to export alerts."
check "the old export is kept byte for byte" cmp -s "$EXPORT" "$E2E_WORK/export.before"
expect_eq "nothing else changed in the folder" "$(folder_state "$APPDATA")" "$BEFORE"
rmdir "$EXPORT.tmp"

# A second window opens beside the first.
tray_menu_choose L || die "View Alert Log could not be chosen a second time"
wait_until 10 '[ "$(windows_titled "$ALERT_LOG_TITLE" 0 | wc -l)" -eq 2 ]' || die "no second alert log window"
SECOND=$(windows_titled "$ALERT_LOG_TITLE" 0 | grep -vx "$FIRST" | head -n1)
expect_eq "the second window shows the same rows" "$(driver rows --hwnd "$SECOND" --id 1040)" "$ROWS"

# Clear Log in the first asks; No keeps the rows and the file.
COUNT=$(log_lines | wc -l)
driver click --hwnd "$FIRST" --id 1042 >/dev/null
expect_eq "Clear Log asks with the number of alerts" "$(driver box --title "Confirm Clear" --press 7 --timeout 10000)" \
  "Clear all $COUNT alerts? This also empties the alert log file."
expect_eq "answered No, the rows stay" "$(driver rows --hwnd "$FIRST" --id 1040)" "$ROWS"
check "answered No, alerts.log stays" test "$(log_lines | wc -l)" = "$COUNT"
# Answered Yes: its rows and the file go, the second keeps its rows.
driver click --hwnd "$FIRST" --id 1042 >/dev/null
driver box --title "Confirm Clear" --press 6 --timeout 10000 >/dev/null || fail "no second Clear Log question"
wait_until 5 '[ -z "$(driver rows --hwnd "$FIRST" --id 1040)" ]' || fail "the first window still has rows after Clear Log"
check_not "alerts.log is deleted" test -f "$LOG"
expect_eq "the second window keeps its rows" "$(driver rows --hwnd "$SECOND" --id 1040)" "$ROWS"
# A third window shows the emptied history.
tray_menu_choose L || die "View Alert Log could not be chosen a third time"
wait_until 10 '[ "$(windows_titled "$ALERT_LOG_TITLE" 0 | wc -l)" -eq 3 ]' || die "no third alert log window"
THIRD=$(windows_titled "$ALERT_LOG_TITLE" 0 | grep -vx -e "$FIRST" -e "$SECOND" | head -n1)
expect_eq "a window opened after Clear Log is empty" "$(driver rows --hwnd "$THIRD" --id 1040)" ""

# Resizing: larger moves the buttons and the grip and grows the list; smaller stops at the opening size.
read -r L T R B _ < <(driver rect --hwnd "$SECOND")
OPENED="$((R - L)) $((B - T))"
rect_of() { driver rect --hwnd "$SECOND" --id "$1" | cut -d' ' -f1-4; }
LIST_BEFORE=$(rect_of 1040); CLOSE_BEFORE=$(rect_of 2); EXPORT_BEFORE=$(rect_of 1041)
driver resize --hwnd "$SECOND" --left 0 --top 0 --width $((R - L + 100)) --height $((B - T + 60)) >/dev/null
shifted() { local a b c d; read -r a b c d <<<"$1"; echo "$((a + $2)) $((b + $3)) $((c + $4)) $((d + $5))"; }
expect_eq "the list grows with the window" "$(rect_of 1040)" "$(shifted "$LIST_BEFORE" 0 0 100 60)"
expect_eq "Close moves right and down" "$(rect_of 2)" "$(shifted "$CLOSE_BEFORE" 100 60 100 60)"
expect_eq "Export CSV moves down" "$(rect_of 1041)" "$(shifted "$EXPORT_BEFORE" 0 60 0 60)"
import -window root "$E2E_WORK/alert-log-resized.png" 2>/dev/null
driver resize --hwnd "$SECOND" --width 200 --height 150 >/dev/null
read -r L T R B _ < <(driver rect --hwnd "$SECOND")
expect_eq "the window does not get smaller than it opened" "$((R - L)) $((B - T))" "$OPENED"

# Close ends each window and its thread; the program goes on.
for w in "$FIRST" "$SECOND" "$THIRD"; do driver click --hwnd "$w" --id 2 >/dev/null; done
check "Close closes every alert log window" driver find --title "$ALERT_LOG_TITLE" --gone --timeout 5000
check "the program still runs" find_tray 2000

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$RUN" 15
expect_eq "exit code of the run" "$RC" 0
