#!/usr/bin/env bash
# The policy rules file watched while the program runs (checked once a minute, so this test waits
# for two checks, about two minutes): a damaged file keeps the last good policy rules, which go on
# alerting, and the status line says so; a changed file is picked up within a minute, its rules
# shown and evaluated in place of the old ones.
source "$(dirname "$0")/lib.sh"
e2e_setup

POLICY_KEY='HKLM\SOFTWARE\Policies\Quenmarl'
POLICY_WIN='C:\policy\rules.json'
POLICY_FILE="$WINEPREFIX/drive_c/policy/rules.json"
LOG="$DATA_DIR/alerts.log"
CHECK_SECONDS=70  # one check period of 60 s, and some

policy_rule() {  # pattern: over 1 thread, a log line, no cooldown
  printf '{"rules": [{"processPattern": "%s", "maxThreads": 1, "alertActions": 2, "cooldownSeconds": 0}]}\n' "$1"
}
mkdir -p "$(dirname "$POLICY_FILE")"
policy_rule '*' >"$POLICY_FILE"
wine64 reg add "$POLICY_KEY" /v RulesFile /t REG_SZ /d "$POLICY_WIN" /f >/dev/null 2>&1 || die "reg add RulesFile"
wine64 reg add "$POLICY_KEY" /v UpdateChecksDisabled /t REG_DWORD /d 1 /f >/dev/null 2>&1 || die "reg add UpdateChecksDisabled"
reg_set PollIntervalSec REG_DWORD 1

main() { driver "$1" --title "$MAIN_TITLE" "${@:2}"; }
patterns() { main rows --id 1000 | cut -f2; }
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
# Alert lines stamped at or after a time (seconds since the epoch).
lines_since() { log_lines | while IFS=$'\t' read -r time rest; do
  [ "$(date -d "$time" +%s)" -ge "$1" ] && printf '%s\t%s\n' "$time" "$rest"; done; }
has_lines_since() { [ "$(lines_since "$1" | wc -l)" -ge "$2" ]; }

q_start
find_tray 20000 || die "no tray window within 20 s"
main find --timeout 20000 >/dev/null || die "no main window within 20 s"
expect_eq "the policy rule shows" "$(patterns)" "* (policy)"

# Cut short, as a copy caught half way.
printf '{"rules": [{"processPattern": "notepad' >"$POLICY_FILE"
DAMAGED_AT=$(date +%s)
KEPT="Last policy rules kept: $POLICY_WIN holds no readable rules."
wait_until "$CHECK_SECONDS" '[ "$(main get-text --id 1071)" = "$KEPT" ]' ||
  fail "the status line did not tell of the damaged file within $CHECK_SECONDS s: $(main get-text --id 1071)"
log "damaged file seen after $(($(date +%s) - DAMAGED_AT)) s"
expect_eq "the last good policy rule stays in the list" "$(patterns)" "* (policy)"
SEEN=$(date +%s)
wait_until 10 has_lines_since $((SEEN + 1)) 3 || fail "the last good policy rule stopped alerting"

policy_rule services.exe >"$POLICY_FILE"
CHANGED_AT=$(date +%s)
wait_until "$CHECK_SECONDS" '[ "$(patterns)" = "services.exe (policy)" ]' ||
  fail "the changed file was not picked up within $CHECK_SECONDS s: $(patterns)"
log "changed file picked up after $(($(date +%s) - CHANGED_AT)) s"
SEEN=$(date +%s)
wait_until 10 has_lines_since $((SEEN + 2)) 2 || fail "the changed policy rule wrote no alert lines"
expect_eq "alerts from then on come from the changed rule alone" \
  "$(lines_since $((SEEN + 2)) | cut -f3 | sort -u)" "services.exe"

probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
q_wait "$Q_PID" 15
