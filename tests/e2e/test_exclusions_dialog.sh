#!/usr/bin/env bash
# The exclusions dialog, opened from the main window's "Process Exclusions..." (menu command 32798):
# it shows the list one entry a line; OK with edited text (blank lines, blanks around an entry,
# another letter case) writes the trimmed entries as the Exclusions multi-string at once, and the
# next poll stops measuring the excluded process: its working set no longer alerts, its thread
# count (which comes with the process list) still does. Cancel changes nothing.
source "$(dirname "$0")/lib.sh"
e2e_setup

IDM_EXCLUSIONS=32798
EXCLUSIONS_TITLE="Process Exclusions"
write_one_rule services.exe 1.0 1 2 0
reg_set PollIntervalSec REG_DWORD 1
reg_set Exclusions REG_MULTI_SZ ' spaced.exe '
LOG="$DATA_DIR/alerts.log"
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }

q_start
RUN=$Q_PID
MAIN=$(windows_titled "$MAIN_TITLE" 20000 | head -n1)
[ -n "$MAIN" ] || die "no main window within 20 s"
wait_until 15 'log_lines | grep -q $'"'"'\tservices.exe\tWorking Set: '"'" || die "services.exe's working set did not alert within 15 s"

open_exclusions() {
  driver command --hwnd "$MAIN" --id "$IDM_EXCLUSIONS" >/dev/null
  driver find --title "$EXCLUSIONS_TITLE" --timeout 5000 >/dev/null
}
open_exclusions || die "Process Exclusions... (menu command $IDM_EXCLUSIONS) opened no dialog"

expect_eq "the dialog shows the loaded entry with its blanks" \
  "$(driver get-text --title "$EXCLUSIONS_TITLE" --id 1068)" " spaced.exe "
# Cancel after editing leaves the setting alone.
driver set-text --title "$EXCLUSIONS_TITLE" --id 1068 --text "changed.exe" >/dev/null
driver click --title "$EXCLUSIONS_TITLE" --id 2 >/dev/null
check "Cancel closes the dialog" driver find --title "$EXCLUSIONS_TITLE" --gone --timeout 5000
expect_eq "Cancel leaves Exclusions as it was" "$(reg_value Exclusions)" $'REG_MULTI_SZ\t28\t[ spaced.exe ]'

open_exclusions || die "the exclusions dialog did not open a second time"
driver set-text --title "$EXCLUSIONS_TITLE" --id 1068 --escaped-text 'other.exe\r\n\r\n   \r\n  SERVICES.EXE \nother.exe' >/dev/null
driver click --title "$EXCLUSIONS_TITLE" --id 1 >/dev/null
check "OK closes the dialog" driver find --title "$EXCLUSIONS_TITLE" --gone --timeout 5000
expect_eq "OK writes the trimmed lines, duplicates kept, as the Exclusions multi-string" \
  "$(reg_value Exclusions)" $'REG_MULTI_SZ\t68\t[other.exe][SERVICES.EXE][other.exe]'

# Alerts of polls that start two seconds after OK, or later: services.exe by its threads alone.
MARK=$(($(date +%s) + 2))
later_lines() { log_lines | while IFS= read -r line; do [ "$(date -d "${line%%$'\t'*}" +%s)" -ge "$MARK" ] && echo "$line"; done; }
wait_until 15 '[ "$(later_lines | grep -c $'"'"'\tservices.exe\t'"'"')" -ge 2 ]' || fail "services.exe stopped alerting altogether"
expect_eq "the excluded services.exe alerts by its thread count alone" \
  "$(later_lines | awk -F'\t' '$3 == "services.exe" { sub(/[0-9]+ > 1$/, "N > 1", $4); print $4 }' | sort -u)" "Threads: N > 1"

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$RUN" 15
expect_eq "exit code of the run" "$RC" 0
expect_eq "the saved list is kept at exit" "$(reg_value Exclusions)" $'REG_MULTI_SZ\t68\t[other.exe][SERVICES.EXE][other.exe]'
