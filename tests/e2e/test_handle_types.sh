#!/usr/bin/env bash
# Handle types and a dump at alert time, for real: leaker.exe holds 400 unnamed events under a rule
# with a handle limit of 300 (Wine reports another process's handle count as the size of its handle
# table, 512 here) and the dump action, polled every second. The alert's line in alerts.log keeps its
# four fields; a dump of the leaker appears in the dumps folder; the alert log window opens on the
# newest alert, whose details pane names the rule, the leaker's handles by type, "Event" first with
# at least the 400 it holds, and the dump's path.
# Monitoring is paused before the window is read, so that no handle census runs beside the reads,
# and the handle census of the alert's poll ends before the dump starts (the cooldown keeps it the
# only one).
source "$(dirname "$0")/lib.sh"
e2e_setup
: "${E2E_LEAKER:?}"

write_program_text "$DATA_DIR/rules.json" <<'RULES'
{
  "rules": [
    {
      "processPattern": "leaker.exe",
      "enabled": true,
      "maxHandles": 300,
      "maxWorkingSetMB": 0.0,
      "maxPrivateBytesMB": 0.0,
      "maxCPUPercent": 0.0,
      "maxThreads": 0,
      "maxGDIObjects": 0,
      "maxUSERObjects": 0,
      "alertActions": 10,
      "cooldownSeconds": 3600
    }
  ]
}
RULES
reg_set PollIntervalSec REG_DWORD 1
LOG="$DATA_DIR/alerts.log"
DUMPS="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Local/Quenmarl/Dumps"
dump_written() { find "$DUMPS" -maxdepth 1 -type f -name 'leaker.exe_*.dmp' 2>/dev/null | grep -q .; }
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }

mkdir -p "$WINEPREFIX/drive_c/e2e"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/leaker.exe"
# 400 events at once, held for 100 s (the whole test), then closed.
wine64 'C:\e2e\leaker.exe' spike --handles 400 --hold-ms 100000 --every-ms 110000 --for-ms 100000 \
  >"$E2E_WORK/leaker.out" 2>&1 </dev/null &
E2E_BACKGROUND+=("$!")
leaker_running() { probe procs | grep -q $'\tleaker.exe\t'; }
wait_until 15 leaker_running || die "leaker.exe is not running within 15 s"

q_start /tray
RUN=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
alerted() { log_lines | grep -q $'\tleaker.exe\tHandles: '; }
wait_until 30 alerted || die "no handle alert for leaker.exe within 30 s"
tray_menu_choose P || die "the tray menu's Pause Monitoring could not be chosen"
wait_until 30 dump_written || die "no dump of leaker.exe in $DUMPS within 30 s"
DUMP=$(find "$DUMPS" -maxdepth 1 -type f -name 'leaker.exe_*.dmp' -printf '%f\n' | head -n1)
check "the dump starts with MDMP" test "$(head -c 4 "$DUMPS/$DUMP")" = MDMP
LINE=$(log_lines | grep $'\tleaker.exe\t' | head -n1)
log "alert: $LINE"
check "the log line keeps its four fields, the violation last" \
  grep -Eq $'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\t[0-9]+\tleaker\\.exe\tHandles: [0-9]+ > 300$' <<<"$LINE"

tray_menu_choose L || die "the tray menu's View Alert Log could not be chosen"
WINDOW=$(windows_titled "$ALERT_LOG_TITLE" 10000 | head -n1)
[ -n "$WINDOW" ] || die "no alert log window within 10 s"
DETAILS=$(driver get-text --hwnd "$WINDOW" --id 1110 | sed 's/\\r\\n/\n/g')
log "details:"; sed 's/^/    /' <<<"$DETAILS"
check "the details name the violation" grep -Eq '^Violation: Handles: [0-9]+ > 300$' <<<"$DETAILS"
check "the details name the rule with its pattern" grep -Eq '^Rule [0-9]+: leaker\.exe$' <<<"$DETAILS"
TYPES=$(grep '^Handle types: ' <<<"$DETAILS")
EVENTS=$(sed -nE 's/^Handle types: Event ([0-9]+)(,.*)?$/\1/p' <<<"$TYPES")
check "the handle types come first with Event and a count ($TYPES)" test -n "$EVENTS"
check "the leaker's 400 events are all counted ($EVENTS)" test "${EVENTS:-0}" -ge 400 -a "${EVENTS:-0}" -lt 1000
check "the details name the dump's file ($DUMP)" grep -Fqx "Dump: C:\\users\\${USER:-$(id -un)}\\AppData\\Local\\Quenmarl\\Dumps\\$DUMP" <<<"$DETAILS"
expect_eq "one alert (cooldown 3600 s)" "$(log_lines | grep -c $'\tleaker.exe\t')" 1

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$RUN" 15
expect_eq "exit code of the run" "$RC" 0
