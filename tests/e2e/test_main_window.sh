#!/usr/bin/env bash
# The main window of the real program, worked from outside as a user would: the seeded rules show
# their rows exactly; a rule that Wine's own processes break colours the status line and the rows
# and fills the recent alerts, whose Clear Log asks first; Apply writes the settings page to the
# registry; the browse buttons open titled dialogs; Add, Edit and Remove through the rule editor
# change rules.json (an untouched limit keeps its exact value, a new rule needs a pattern and a limit
# outside its range is refused) and select the changed rule; Export ("Export Rules", proposing
# "Quenmarl rules.json") writes a file that Import reads back with every rule a duplicate; Reset
# Rules answered No, then Yes; OK stores the window's place.
source "$(dirname "$0")/lib.sh"
e2e_setup

EDITOR_TITLE="Edit Threshold Rule"
NEW_EDITOR_TITLE="New Threshold Rule"
RULES_FILE="$DATA_DIR/rules.json"
EXPORT_WIN='C:\quenmarl-export.json'
EXPORT_FILE="$WINEPREFIX/drive_c/quenmarl-export.json"

rule_json() {  # pattern, enabled, handles, ws MB, pb MB, cpu, threads, gdi, user, actions, cooldown
  printf '    {\n      "processPattern": "%s",\n      "enabled": %s,\n      "maxHandles": %s,\n' "$1" "$2" "$3"
  printf '      "maxWorkingSetMB": %s,\n      "maxPrivateBytesMB": %s,\n      "maxCPUPercent": %s,\n' "$4" "$5" "$6"
  printf '      "maxThreads": %s,\n      "maxGDIObjects": %s,\n      "maxUSERObjects": %s,\n' "$7" "$8" "$9"
  printf '      "alertActions": %s,\n      "cooldownSeconds": %s\n    }' "${10}" "${11}"
}
{
  printf '{\n  "rules": [\n'
  rule_json '*' true 0 0.0 0.0 0.0 3 0 0 2 0; printf ',\n'
  rule_json chrome.exe true 5000 4096.0 1.5 95.5 0 0 0 1 120; printf ',\n'
  rule_json notepad.exe false 0 0.0 0.0 0.4 0 8000 100 7 0; printf '\n'
  printf '  ]\n}\n'
} | write_program_text "$RULES_FILE"
reg_set PollIntervalSec REG_DWORD 1

main() { driver "$1" --title "$MAIN_TITLE" "${@:2}"; }
editor() { driver "$1" --title "$EDITOR_TITLE" "${@:2}"; }
new_editor() { driver "$1" --title "$NEW_EDITOR_TITLE" "${@:2}"; }
rows() { main rows --id 1000; }
# The lines of one rule's object in rules.json.
rule_block() { sed 's/\r$//' "$RULES_FILE" | awk -v p="\"processPattern\": \"$1\"," 'index($0, p) { on = 1 } on { print } on && /}/ { exit }'; }
# Pixels of one colour (#RRGGBB) inside the main window on the screen; the screenshot is kept.
pixels_of() {
  local l t r b
  read -r l t r b _ <<<"$(main rect)"
  import -window root "$E2E_WORK/main_window.png" 2>/dev/null
  convert "$E2E_WORK/main_window.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage -format %c histogram:info:- |
    awk -v colour="$1" 'toupper($3) == toupper(colour) { n = $1 + 0 } END { print n + 0 }'
}

q_start
find_tray 20000 || die "no tray window within 20 s"
main find --timeout 20000 >/dev/null || die "no main window within 20 s"
# The window loaded the common controls: version 6, from the side-by-side store.
check "the main window's common controls are version 6" \
  grep -qi 'microsoft\.windows\.common-controls_6595b64144ccf1df_6\.0\..*\\comctl32\.dll' <<<"$(probe modules --pid "$TRAY_PID")"

expect_eq "the rules list has the nine columns" "$(main columns --id 1000)" \
  "$(printf 'Enabled\tProcess Pattern\tHandles\tWS (MB)\tPB (MB)\tCPU %%\tThreads\tGDI\tUSER')"
expect_eq "the seeded rules show their rows exactly" "$(rows)" "$(printf '%s\n' \
  $'Yes\t*\t-\t-\t-\t-\t3\t-\t-' \
  $'Yes\tchrome.exe\t5000\t4096\t1\t96\t-\t-\t-' \
  $'No\tnotepad.exe\t-\t-\t-\t0\t-\t8000\t100')"

# Live alerts: within a few seconds the recent alerts fill and the status line counts them in colour.
wait_until 10 '[ "$(main rows --id 1053 | wc -l)" -gt 0 ]' || fail "no recent alerts within 10 s"
log "recent alerts: $(main rows --id 1053 | wc -l) rows; top: $(main rows --id 1053 | head -n1)"
check "the recent alerts list holds at most 20 rows" test "$(main rows --id 1053 | wc -l)" -le 20
check "each recent alert names a process and its thread count" \
  test -z "$(main rows --id 1053 | grep -Ev $'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\t[0-9]+\t[^\t]*\tThreads: [0-9]+ > 3$')"
STATUS=$(main get-text --id 1071)
log "status: $STATUS"
check "the status line counts the active alerts" grep -Eq '^[0-9]+ active alert\(s\): [^ ].*' <<<"$STATUS"
# The status line and the rows repaint at every change of the active alerts (each poll here), so a
# screenshot may catch one mid-paint: each colour has a few seconds to show.
check "the status line is drawn in the alert colour" wait_until 10 '[ "$(pixels_of "#C02020")" -gt 20 ]'
check "rows in violation are highlighted" wait_until 10 '[ "$(pixels_of "#FFE2E2")" -gt 500 ]'

# Clear Log from the recent alerts' menu asks first; No keeps the alerts.
main command --id 32792 >/dev/null
QUESTION=$(driver box --title "Confirm Clear" --press 7 --timeout 10000) || fail "Clear Log asked nothing"
check "Clear Log asks with the number of alerts" \
  grep -Eqx 'Clear all [0-9]+ alerts\? This also empties the alert log file\.' <<<"$QUESTION"
check "answered No, the recent alerts stay" test "$(main rows --id 1053 | wc -l)" -gt 0

# The browse buttons of the settings page: each dialog has its title; cancelled, the path stays.
for browse in "1010:Choose Alert Log File" "1011:Choose Alert Sound"; do
  main click --id "${browse%%:*}" >/dev/null
  check "the dialog is titled ${browse#*:}" driver find --title "${browse#*:}" --timeout 10000
  driver click --title "${browse#*:}" --id 2 --control-class Button >/dev/null
  driver find --title "${browse#*:}" --gone --timeout 5000 >/dev/null || fail "${browse#*:} did not close"
done

# Apply: the settings page to the registry.
main set-text --id 1004 --text 7 >/dev/null
main set-text --id 1060 --text 45 >/dev/null
main set-check --id 1007 --state 1 >/dev/null
main set-text --id 1009 --text 'C:\ding.wav' >/dev/null
main click --id 1070 >/dev/null
wait_until 5 '[ "$(reg_value PollIntervalSec)" == "$(printf "REG_DWORD\t4\t7")" ]' || fail "PollIntervalSec not 7 after Apply"
expect_eq "Apply writes the throttle" "$(reg_value NotificationThrottleSec)" "$(printf 'REG_DWORD\t4\t45')"
expect_eq "Apply writes the alert actions" "$(reg_value AlertActions)" "$(printf 'REG_DWORD\t4\t7')"
expect_eq "Apply writes the sound path" "$(reg_value SoundFilePath | cut -f1,3)" "$(printf 'REG_SZ\tC:\\ding.wav')"

# Add through the rule editor: refused while the pattern is empty or a limit is out of range.
main click --id 1001 >/dev/null
new_editor find --timeout 10000 >/dev/null || die "Add opened no rule editor titled $NEW_EDITOR_TITLE"
new_editor click --id 1 >/dev/null
sleep 0.5
check "OK on an empty new rule leaves the editor open" new_editor find
new_editor set-text --id 1020 --text added.exe >/dev/null
new_editor set-text --id 1024 --text 150 >/dev/null
new_editor click --id 1 >/dev/null
sleep 0.5
check "OK with a CPU limit of 150 % leaves the editor open" new_editor find
check "nothing was added while the editor refused" test "$(rows | wc -l)" = 3
new_editor set-text --id 1024 --text "" >/dev/null
new_editor set-text --id 1021 --text 123 >/dev/null
new_editor set-check --id 1017 --state 1 >/dev/null
new_editor click --id 1 >/dev/null
wait_until 5 'rule_block added.exe | grep -q .' || fail "the added rule is not in rules.json"
check "the added rule has its handles and the three alert actions" \
  test "$(rule_block added.exe | grep -cE '"maxHandles": 123,|"alertActions": 7,')" = 2
expect_eq "the list shows the added rule last" "$(rows | tail -n1)" $'Yes\tadded.exe\t123\t-\t-\t-\t-\t-\t-'
expect_eq "the added rule is selected" "$(main selection --id 1000)" 3

# Edit: a change is stored, an untouched limit keeps its exact value.
main select --id 1000 --rows 3 >/dev/null
main click --id 1002 >/dev/null
editor find --timeout 10000 >/dev/null || die "Edit opened no rule editor"
expect_eq "the editor shows the selected rule" "$(editor get-text --id 1020)" added.exe
editor set-text --id 1025 --text 9 >/dev/null
editor click --id 1 >/dev/null
wait_until 5 'rule_block added.exe | grep -q "\"maxThreads\": 9,"' || fail "the edited thread limit is not in rules.json"
expect_eq "the edited rule stays selected" "$(main selection --id 1000)" 3
main select --id 1000 --rows 1 >/dev/null
main click --id 1002 >/dev/null
editor find --timeout 10000 >/dev/null || die "Edit opened no rule editor"
expect_eq "the CPU limit shows its fraction" "$(editor get-text --id 1024)" 95.5
editor click --id 1 >/dev/null
editor find --timeout 5000 --gone >/dev/null || fail "the editor did not close"
sleep 0.5
check "OK without changes keeps the 1.5 MB and 95.5 % limits and the one alert action" \
  test "$(rule_block chrome.exe | grep -cE '"maxPrivateBytesMB": 1.5,|"maxCPUPercent": 95.5,|"alertActions": 1,')" = 3

# Remove, confirmed.
main select --id 1000 --rows 3 >/dev/null
main click --id 1003 >/dev/null
expect_eq "Remove asks for the one selected rule" "$(driver box --title 'Confirm Remove' --press 6 --timeout 10000)" \
  "Remove the selected rule?"
wait_until 5 '! grep -q added.exe "$RULES_FILE"' || fail "the removed rule is still in rules.json"
check "three rows remain" test "$(rows | wc -l)" = 3

# Export, then Import of the same file: every rule is a duplicate and skipped.
BEFORE=$(md5_of "$RULES_FILE")
main command --id 32777 >/dev/null
driver find --title "Export Rules" --timeout 10000 >/dev/null || die "Export opened no dialog titled Export Rules"
expect_eq "the export proposes a file name" "$(driver get-text --title "Export Rules" --id 1148 --control-class Edit)" \
  "Quenmarl rules.json"
driver set-text --title "Export Rules" --id 1148 --control-class Edit --text "$EXPORT_WIN" >/dev/null
driver click --title "Export Rules" --id 1 --control-class Button >/dev/null
expect_eq "Export reports success" "$(driver box --title Quenmarl --press 1 --timeout 10000)" "Rules exported successfully."
check "the export holds the rules file's rules" cmp -s "$EXPORT_FILE" "$RULES_FILE"
main command --id 32776 >/dev/null
driver find --title "Import Rules" --class '#32770' --timeout 10000 >/dev/null || die "Import opened no dialog titled Import Rules"
driver set-text --title "Import Rules" --id 1148 --control-class Edit --text "$EXPORT_WIN" >/dev/null
driver click --title "Import Rules" --id 1 --control-class Button >/dev/null
driver find --title "Import Rules" --timeout 5000 --gone >/dev/null || fail "the open dialog did not close"
sleep 1
check "Import shows no message" test -z "$(driver find --title Quenmarl --class '#32770')"
check "Import of the export adds nothing" test "$(rows | wc -l)" = 3
expect_eq "rules.json is unchanged by the import" "$(md5_of "$RULES_FILE")" "$BEFORE"

# Reset Rules: No keeps them, Yes removes them all.
main command --id 32800 >/dev/null
expect_eq "Reset Rules asks" "$(driver box --title 'Confirm Reset' --press 7 --timeout 10000)" \
  "Remove all monitoring rules? This cannot be undone."
sleep 0.5
expect_eq "answered No, the rules stay" "$(md5_of "$RULES_FILE")" "$BEFORE"
main command --id 32800 >/dev/null
driver box --title 'Confirm Reset' --press 6 --timeout 10000 >/dev/null || fail "no second Reset Rules question"
wait_until 5 '! grep -q processPattern "$RULES_FILE"' || fail "rules.json still has rules after Reset Rules"
expect_eq "the list is empty" "$(rows)" ""

# OK closes the window and stores its place.
main click --id 1 >/dev/null
main find --timeout 5000 --gone >/dev/null || fail "OK did not close the main window"
check "OK stores the window's place" test "$(reg_value MainDialogPlacement | cut -f1,2)" = "$(printf 'REG_BINARY\t16')"

q_run 20 -terminate
q_wait "$Q_PID" 15
expect_eq "the program ended" "$RC" 0
