#!/usr/bin/env bash
# The event log action for real: a rule with the event log action that services.exe breaks (more
# than one thread) writes a warning event under the source Quenmarl for each of its alerts. Wine's
# ReportEventW is a stub that prints each insertion string on its eventlog channel (as a warning
# for a warning event); the test reads there the four strings of an alert (process name, pid,
# violation, rule id) and finds the same alert in alerts.log. An alert of a rule without the action
# writes no event.
source "$(dirname "$0")/lib.sh"
e2e_setup

write_program_text "$DATA_DIR/rules.json" <<'RULES'
{
  "rules": [
    {
      "processPattern": "plugplay.exe",
      "enabled": true,
      "maxHandles": 0,
      "maxWorkingSetMB": 0.0,
      "maxPrivateBytesMB": 0.0,
      "maxCPUPercent": 0.0,
      "maxThreads": 1,
      "maxGDIObjects": 0,
      "maxUSERObjects": 0,
      "alertActions": 2,
      "cooldownSeconds": 0
    },
    {
      "processPattern": "services.exe",
      "enabled": true,
      "maxHandles": 0,
      "maxWorkingSetMB": 0.0,
      "maxPrivateBytesMB": 0.0,
      "maxCPUPercent": 0.0,
      "maxThreads": 1,
      "maxGDIObjects": 0,
      "maxUSERObjects": 0,
      "alertActions": 18,
      "cooldownSeconds": 0
    }
  ]
}
RULES
reg_set PollIntervalSec REG_DWORD 1
LOG="$DATA_DIR/alerts.log"
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }

# The program with Wine's eventlog channel on, and the notes of the event calls (advapi32's
# fixme lines: the source opened and closed, each event's type and id); its error output goes to
# the run's file.
EVENT_DEBUG=-all,err+virtual,warn+eventlog,fixme+advapi
WINEDEBUG=$EVENT_DEBUG q_start /tray
FIRST=$Q_PID
RUN_OUT="$E2E_WORK/run$Q_RUNS.out"
find_tray 20000 || die "no tray window within 20 s"
services_alerts() { log_lines | awk -F'\t' '$3 == "services.exe"'; }
wait_until 15 '[ "$(services_alerts | wc -l)" -ge 2 ]' || fail "alerts.log has no two alerts for services.exe within 15 s"
q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code" "$RC" 0

# Each event: "type id count" from the call's note, then its insertion strings, one a line.
events() {
  tr -d '\r' <"$1" | awk '
    /:fixme:advapi:ReportEventW \(/ { split($0, f, ","); print "event " f[2] " " f[4] " " f[6]; next }
    /:warn:eventlog:ReportEventW L"/ { sub(/^.*:warn:eventlog:ReportEventW L"/, ""); sub(/"$/, ""); print }'
}
log "the program's events:"
events "$RUN_OUT" | head -n 10 | sed 's/^/    /'
ALERTS=$(services_alerts | awk -F'\t' '{ print "event 0x0002 0x800003e8 0x0004"; print $3; print $2; print $4; print 2 }')
check "there were alerts of both rules" test -n "$ALERTS" -a -n "$(log_lines | awk -F'\t' '$3 == "plugplay.exe"')"
expect_eq "each alert of the rule with the action is one warning event 1000 with name, pid, violation and rule id" \
  "$(events "$RUN_OUT")" "$ALERTS"
expect_eq "the source Quenmarl is opened once and closed at exit" \
  "$(grep -oE ':advapi:(RegisterEventSourceW \(\(null\),L"[^"]*"\)|DeregisterEventSource)' "$RUN_OUT")" \
  $':advapi:RegisterEventSourceW ((null),L"Quenmarl")\n:advapi:DeregisterEventSource'

# Without a rule that asks for events the source is never opened.
sed -i 's/"alertActions": 18/"alertActions": 2/' "$DATA_DIR/rules.json"
BEFORE=$(services_alerts | wc -l)
WINEDEBUG=$EVENT_DEBUG q_start /tray
SECOND=$Q_PID
RUN_OUT="$E2E_WORK/run$Q_RUNS.out"
find_tray 20000 || die "no tray window in the second run"
wait_until 15 '[ "$(services_alerts | wc -l)" -gt "$BEFORE" ]' || fail "the second run logged no alert within 15 s"
q_run 20 -terminate
q_wait "$SECOND" 15
expect_eq "exit code of the second run" "$RC" 0
expect_eq "no event source without the action" "$(grep -cE 'EventSource|ReportEvent' "$RUN_OUT")" 0
