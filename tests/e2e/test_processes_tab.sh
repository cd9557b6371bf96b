#!/usr/bin/env bash
# The main window's Processes tab against Wine's live processes: with a rule that covers neither,
# it lists services.exe and winedevice.exe, measured, with the thread counts that a snapshot of the
# process table reports; "New Rule for This Process..." on services.exe opens the rule editor as for
# Add with the pattern and 1.5 x its threads, rounded up to two significant digits, and OK writes
# that rule to rules.json.
source "$(dirname "$0")/lib.sh"
e2e_setup

RULES_FILE="$DATA_DIR/rules.json"
NEW_EDITOR_TITLE="New Threshold Rule"
write_one_rule explorer.exe 0.0 1000 2 60
reg_set PollIntervalSec REG_DWORD 1

main() { driver "$1" --title "$MAIN_TITLE" "${@:2}"; }
new_editor() { driver "$1" --title "$NEW_EDITOR_TITLE" "${@:2}"; }
procs() { main rows --id 1012; }  # Process, PID, Handles, WS, PB, CPU, Threads, GDI, USER, rates, Rules
# 1.5 x N rounded up, then up to two significant digits.
prefilled() {
  local n=$(((3 * $1 + 1) / 2)) step=1
  while [ $((n / step)) -ge 100 ]; do step=$((step * 10)); done
  echo $(((n + step - 1) / step * step))
}
rule_block() { sed 's/\r$//' "$RULES_FILE" | awk -v p="\"processPattern\": \"$1\"," 'index($0, p) { on = 1 } on { print } on && /}/ { exit }'; }

q_start
find_tray 20000 || die "no tray window within 20 s"
main find --timeout 20000 >/dev/null || die "no main window within 20 s"
main command --id 32808 >/dev/null  # Ctrl+3: the Processes tab
expect_eq "the tab has its twelve columns" "$(main columns --id 1012)" \
  "$(printf 'Process\tPID\tHandles\tWS (MB)\tPB (MB)\tCPU %%\tThreads\tGDI\tUSER\tHandles/h\tPB MB/h\tRules')"
wait_until 10 'procs | grep -q "^services.exe	" && procs | grep -q "^winedevice.exe	"' ||
  die "the tab does not list services.exe and winedevice.exe: $(procs | cut -f1 | tr '\n' ' ')"
log "$(procs | wc -l) processes listed"

# The thread counts are the process table's; they may move between a poll and the probe's own
# snapshot, so both are read until they agree (bounded).
threads_agree() {
  local table tab name pid threads
  table=$(probe procs)
  tab=$(procs)
  for name in services.exe winedevice.exe; do
    while IFS=$'\t' read -r pid threads; do
      [ -n "$pid" ] || return 1
      [ "$(awk -F'\t' -v p="$pid" '$1 == p { print $2 }' <<<"$table")" = "$threads" ] || return 1
    done < <(awk -F'\t' -v n="$name" '$1 == n { print $2 "\t" $7 }' <<<"$tab")
  done
}
check "services.exe and winedevice.exe show the thread counts of the process table" wait_until 10 threads_agree
SERVICES=$(procs | awk -F'\t' '$1 == "services.exe"' | head -n1)
log "services.exe: $SERVICES"
# No rule covers services.exe, yet it is measured while the tab is shown: the one-call sampler gives
# its handles and working set.
check "services.exe is measured although no rule covers it" \
  grep -Eq $'^services\\.exe\t[0-9]+\t[0-9]+\t[0-9]+\\.[0-9]\t' <<<"$SERVICES"
check "no rule covers services.exe" test "$(cut -f12 <<<"$SERVICES")" = ""

# New Rule for This Process... on services.exe, then OK. Monitoring is paused first, so that the
# rows hold still: the status line says so at the refresh that also shows the last table.
main command --id 32783 >/dev/null  # Monitoring > Pause
wait_until 10 '[ "$(main get-text --id 1071)" = "Monitoring is paused" ]' || fail "the status line does not say paused"
ROW=$(procs | awk -F'\t' '$1 == "services.exe" { print NR - 1; exit }')
main select --id 1012 --rows "$ROW" >/dev/null
THREADS=$(procs | awk -F'\t' -v r="$ROW" 'NR - 1 == r { print $7 }')
expect_eq "the selected row is services.exe" "$(procs | awk -F'\t' -v r="$ROW" 'NR - 1 == r { print $1 }')" services.exe
main command --id 32809 >/dev/null
new_editor find --timeout 10000 >/dev/null || die "New Rule for This Process opened no editor titled $NEW_EDITOR_TITLE"
expect_eq "the pattern is the process name" "$(new_editor get-text --id 1020)" services.exe
EDITOR_THREADS=$(new_editor get-text --id 1025)
log "threads: $THREADS in the row, $EDITOR_THREADS in the editor"
case "$EDITOR_THREADS" in
  "$(prefilled "$THREADS")") log "ok: the thread limit is 1.5 x the threads, rounded up" ;;
  *) fail "thread limit $EDITOR_THREADS for $THREADS threads, expected $(prefilled "$THREADS")" ;;
esac
expect_eq "the CPU limit stays blank" "$(new_editor get-text --id 1024)" ""
expect_eq "the cooldown is a new rule's" "$(new_editor get-text --id 1028)" 60
import -window root "$E2E_WORK/prefilled_editor.png" 2>/dev/null
new_editor click --id 1 >/dev/null
new_editor find --timeout 5000 --gone >/dev/null || fail "the editor did not close on OK"
wait_until 5 'rule_block services.exe | grep -q .' || fail "rules.json has no rule for services.exe"
check "rules.json has the prefilled thread limit" grep -q "\"maxThreads\": $EDITOR_THREADS," <<<"$(rule_block services.exe)"
services_rules() { procs | awk -F'\t' '$1 == "services.exe" { print $12; exit }'; }
check "the Rules column names the new rule" wait_until 5 '[ "$(services_rules)" = 2 ]'

q_run 20 -terminate
q_wait "$Q_PID" 15
expect_eq "the program ended" "$RC" 0
