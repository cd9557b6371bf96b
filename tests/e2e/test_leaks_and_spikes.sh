#!/usr/bin/env bash
# Leaks and spikes for real, a poll every second: leaker.exe makes an event every 20 ms and keeps it
# (+180000 handles an hour), spiker.exe holds 300 more handles for 0.9 s every 3 s, so one poll sees
# each spike, two at most. Wine reports a process's handle count as the size of its handle table,
# which doubles as it fills and halves as it empties (256, 512, 1024...): the spiker shows 512 in a
# spike and 256 between them, and the leaker's count climbs in steps. alerts.log must show:
#   - the growth alert for the leaker under a rule with a one-minute window, no earlier than half a
#     minute after the leaker's first sample, with a rate that is the leak's within the error the
#     steps make;
#   - a lasting violation still alerting under sustainPolls 3 (the leaker over 300 handles);
#   - the spikes alerting under a rule without sustainPolls, and nothing at all under the same limit
#     with sustainPolls 3.
# The rules file, with its new keys, reads back and is saved unchanged at exit.
source "$(dirname "$0")/lib.sh"
e2e_setup
: "${E2E_LEAKER:?}"

rule() {  # pattern, max handles, cooldown, then the leak and spike keys as they follow cooldownSeconds
  local pattern=$1 handles=$2 cooldown=$3; shift 3
  printf '    {\n      "processPattern": "%s",\n      "enabled": true,\n      "maxHandles": %s,\n' "$pattern" "$handles"
  printf '      "maxWorkingSetMB": 0.0,\n      "maxPrivateBytesMB": 0.0,\n      "maxCPUPercent": 0.0,\n'
  printf '      "maxThreads": 0,\n      "maxGDIObjects": 0,\n      "maxUSERObjects": 0,\n'
  printf '      "alertActions": 2,\n      "cooldownSeconds": %s' "$cooldown"
  local key
  for key in "$@"; do printf ',\n      %s' "$key"; done
  printf '\n    }'
}
{
  printf '{\n  "rules": [\n'
  rule leaker.exe 0 600 '"maxHandlesGrowthPerHour": 10000' '"growthWindowMinutes": 1'; printf ',\n'
  rule leaker.exe 300 600 '"sustainPolls": 3'; printf ',\n'
  rule spiker.exe 400 0 '"sustainPolls": 3'; printf ',\n'
  rule spiker.exe 401 0; printf '\n'
  printf '  ]\n}\n'
} | write_program_text "$DATA_DIR/rules.json"
SEEDED=$(shown_bytes "$DATA_DIR/rules.json")
reg_set PollIntervalSec REG_DWORD 1
LOG="$DATA_DIR/alerts.log"
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
violations_of() { log_lines | awk -F'\t' -v n="$1" '$3 == n { print $4 }'; }  # process name

mkdir -p "$WINEPREFIX/drive_c/e2e"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/leaker.exe"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/spiker.exe"
LEAK_START=$(date +%s)
wine64 'C:\e2e\leaker.exe' leak --every-ms 20 --for-ms 110000 >"$E2E_WORK/leaker.out" 2>&1 </dev/null &
E2E_BACKGROUND+=("$!")
wine64 'C:\e2e\spiker.exe' spike --handles 300 --hold-ms 900 --every-ms 3000 --for-ms 110000 \
  >"$E2E_WORK/spiker.out" 2>&1 </dev/null &
E2E_BACKGROUND+=("$!")
both_running() { PROCS=$(probe procs); grep -q $'\tleaker.exe\t' <<<"$PROCS" && grep -q $'\tspiker.exe\t' <<<"$PROCS"; }
wait_until 15 both_running || die "leaker.exe and spiker.exe are not running within 15 s"

q_start /tray
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
GROWTH_FORMAT='^Handles growth: \+([0-9]+)/h > 10000/h$'
growth_logged() { violations_of leaker.exe | grep -Eq "$GROWTH_FORMAT"; }
wait_until 60 growth_logged || fail "no growth alert for leaker.exe within 60 s"
log "alerts.log after $(($(date +%s) - LEAK_START)) s of leaking: $(log_lines | wc -l) lines"
log_lines | awk -F'\t' '{ print $3 ": " $4 }' | sort | uniq -c | sed 's/^/    /'

GROWTH_LINE=$(log_lines | awk -F'\t' '$3 == "leaker.exe"' | grep -E $'\tHandles growth: ' | head -n1)
log "growth alert: $GROWTH_LINE"
RATE=$(cut -f4 <<<"$GROWTH_LINE" | sed -E "s#$GROWTH_FORMAT#\\1#")
check "the growth rate ($RATE/h) is the leak's 180000/h within a factor of 3" \
  test "${RATE:-0}" -ge 60000 -a "${RATE:-0}" -le 540000
JUDGED=$(($(date -d "$(cut -f1 <<<"$GROWTH_LINE")" +%s) - LEAK_START))
check "the growth is judged once the samples span half the window (after $JUDGED s)" test "$JUDGED" -ge 29
expect_eq "one growth alert (cooldown 600 s)" "$(violations_of leaker.exe | grep -c 'growth')" 1
check "a lasting violation still alerts under sustainPolls 3" \
  grep -Eq '^Handles: [0-9]+ > 300$' <(violations_of leaker.exe)
SPIKES=$(violations_of spiker.exe | grep -Ec '^Handles: [0-9]+ > 401$')
check "the spikes alert under the rule without sustainPolls ($SPIKES alerts)" test "$SPIKES" -ge 3
expect_eq "nothing under the same limit with sustainPolls 3" "$(violations_of spiker.exe | grep -E '> 400$')" ""
expect_eq "every line is one of the rules' texts" \
  "$(violations_of leaker.exe | grep -Ev "$GROWTH_FORMAT|^Handles: [0-9]+ > 300$")$(violations_of spiker.exe | grep -Ev '^Handles: [0-9]+ > 401$')" ""

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code of the run" "$RC" 0
expect_eq "rules.json with the new keys reads back and is saved unchanged" "$(shown_bytes "$DATA_DIR/rules.json")" "$SEEDED"
