#!/usr/bin/env bash
# The machine policy in the prefix's HKLM\SOFTWARE\Policies\Quenmarl: a rules file whose one rule
# ("*", more than 1 thread, alert actions 2: a log line) Wine's processes break. Its alerts reach
# alerts.log although the user's global AlertActions (1) writes none: the policy rule's own actions
# are found by its id. Its row shows "(policy)" after the pattern below the user's rule; Edit and
# Remove refuse it and say why; it is absent from rules.json and from an export, and the policy file
# is never written. UpdateChecksDisabled of the policy wins over the user's 0: the Settings page says
# so, and a check asked for makes no request and says who turned checks off.
source "$(dirname "$0")/lib.sh"
e2e_setup

POLICY_KEY='HKLM\SOFTWARE\Policies\Quenmarl'
POLICY_WIN='C:\policy\rules.json'
POLICY_FILE="$WINEPREFIX/drive_c/policy/rules.json"
EXPORT_WIN='C:\quenmarl-export.json'
EXPORT_FILE="$WINEPREFIX/drive_c/quenmarl-export.json"
LOG="$DATA_DIR/alerts.log"

mkdir -p "$(dirname "$POLICY_FILE")"
# As an administrator's tool may write it: no byte-order mark, LF line ends.
printf '%s\n' '{"rules": [{"processPattern": "*", "maxThreads": 1, "alertActions": 2, "cooldownSeconds": 0}]}' \
  >"$POLICY_FILE"
POLICY_MD5=$(md5_of "$POLICY_FILE")
write_one_rule notepad.exe 0.0 5 3 60
wine64 reg add "$POLICY_KEY" /v RulesFile /t REG_SZ /d "$POLICY_WIN" /f >/dev/null 2>&1 || die "reg add RulesFile"
wine64 reg add "$POLICY_KEY" /v UpdateChecksDisabled /t REG_DWORD /d 1 /f >/dev/null 2>&1 || die "reg add UpdateChecksDisabled"
reg_set UpdateChecksDisabled REG_DWORD 0
reg_set AlertActions REG_DWORD 1
reg_set PollIntervalSec REG_DWORD 1

main() { driver "$1" --title "$MAIN_TITLE" "${@:2}"; }
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
has_log_lines() { [ "$(log_lines | wc -l)" -ge 3 ]; }

q_start
find_tray 20000 || die "no tray window within 20 s"
main find --timeout 20000 >/dev/null || die "no main window within 20 s"
wait_until 15 has_log_lines || fail "the policy rule wrote no alert lines within 15 s"
check "its lines are thread alerts" grep -q $'\tThreads: [0-9]* > 1$' <(log_lines)

expect_eq "the policy rule shows below the user's, marked" "$(main rows --id 1000)" "$(printf '%s\n' \
  $'Yes\tnotepad.exe\t-\t-\t-\t-\t5\t-\t-' \
  $'Yes\t* (policy)\t-\t-\t-\t-\t1\t-\t-')"

NO_EDIT="This rule is set by your administrator's policy. It cannot be edited, enabled or disabled here."
NO_REMOVE="Rules set by your administrator's policy cannot be removed here. Select only your own rules to remove them."
main select --id 1000 --rows 1 >/dev/null
main click --id 1002 >/dev/null
expect_eq "Edit refuses the policy rule and says why" "$(driver box --title 'Set by Policy' --press 1 --timeout 10000)" "$NO_EDIT"
check_not "no rule editor opened" driver find --title "Edit Threshold Rule"
main select --id 1000 --rows 0,1 >/dev/null
main click --id 1003 >/dev/null
expect_eq "Remove refuses a selection holding it" "$(driver box --title 'Set by Policy' --press 1 --timeout 10000)" "$NO_REMOVE"
expect_eq "both rules are still there" "$(main rows --id 1000 | cut -f2)" "$(printf 'notepad.exe\n* (policy)')"

main click --id 1051 >/dev/null
save_dialog_choose "Export Rules" "$EXPORT_WIN" || fail "the export dialog did not take the path"
expect_eq "Export reports success" "$(driver box --title Quenmarl --press 1 --timeout 10000)" "Rules exported successfully."
check "the export holds the user's rule" grep -q '"processPattern": "notepad.exe"' "$EXPORT_FILE"
check_not "the export lacks the policy rule" grep -q '"processPattern": "\*"' "$EXPORT_FILE"

# The policy's UpdateChecksDisabled over the user's 0.
expect_eq "the Settings page says who turned update checks off" "$(main get-text --id 1120)" \
  "Update checks: off, set by your administrator"
main command --id 32787 >/dev/null
expect_eq "a check asked for says the administrator turned checks off" \
  "$(driver box --title Quenmarl --press 1 --timeout 15000)" \
  'Could not check for updates.\n\nUpdate checks are turned off by your administrator.'
import -window root "$E2E_WORK/policy_rules.png" 2>/dev/null

main command --id 32778 >/dev/null   # Exit: the rules are saved on the way out
q_wait "$Q_PID" 15
expect_eq "the program ended" "$RC" 0
check "rules.json holds the user's rule" grep -q '"processPattern": "notepad.exe"' "$DATA_DIR/rules.json"
check_not "rules.json lacks the policy rule" grep -q '"processPattern": "\*"' "$DATA_DIR/rules.json"
expect_eq "the policy file was never written" "$(md5_of "$POLICY_FILE")" "$POLICY_MD5"
