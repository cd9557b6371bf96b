#!/usr/bin/env bash
# Monitoring for real: a rule that Wine's own processes break ("*", more than 1 MB of working set or
# more than 1 thread, no cooldown), a poll every second and one excluded process, which is never
# measured and so can break the thread limit alone. alerts.log must fill within seconds with lines
# in the exact format naming live processes with their thread counts, one set per poll; the tip
# counts the active alerts and a balloon shows; the rules file reads back unchanged at exit, and a
# later run appends to the same log.
source "$(dirname "$0")/lib.sh"
e2e_setup

RULES_TEXT='{
  "rules": [
    {
      "processPattern": "*",
      "enabled": true,
      "maxHandles": 0,
      "maxWorkingSetMB": 1.0,
      "maxPrivateBytesMB": 0.0,
      "maxCPUPercent": 0.0,
      "maxThreads": 1,
      "maxGDIObjects": 0,
      "maxUSERObjects": 0,
      "alertActions": 3,
      "cooldownSeconds": 0
    }
  ]
}'
write_program_text "$DATA_DIR/rules.json" <<<"$RULES_TEXT"
SEEDED=$(shown_bytes "$DATA_DIR/rules.json")
reg_set PollIntervalSec REG_DWORD 1
reg_set Exclusions REG_MULTI_SZ 'PLUGPLAY.EXE'   # matched without regard to ASCII letter case
LOG="$DATA_DIR/alerts.log"
# Time, PID, process, and the violated limits in their order, joined by "; ". Wine's snapshot can
# show a process that is just starting without a name; its alert has an empty process field.
LINE_FORMAT=$'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\t[0-9]+\t[^\t]*\t'
LINE_FORMAT+='(Working Set: [0-9]+ MB > 1 MB|Threads: [0-9]+ > 1|Working Set: [0-9]+ MB > 1 MB; Threads: [0-9]+ > 1)$'

log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
# Alert lines from at least two polls (two distinct time stamps).
two_polls_logged() { [ "$(log_lines | cut -f1 | sort -u | wc -l)" -ge 2 ]; }

STARTED=$(date +%s)
q_start /tray
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
wait_until 15 two_polls_logged || fail "alerts.log has no lines of two polls within 15 s of the start"
PROCS=$(probe procs)
log "alerts.log after $(($(date +%s) - STARTED)) s: $(log_lines | wc -l) lines"
log_lines | head -n 12 | sed 's/^/    /'

check "alerts.log starts with the UTF-8 byte-order mark" test "$(head -c 3 "$LOG" | od -An -tx1 | tr -d ' ')" = efbbbf
check "every line ends in CR LF" test "$(grep -vc $'\r$' "$LOG")" = 0 -a "$(tail -c 1 "$LOG" | od -An -tx1 | tr -d ' ')" = 0a
check "no byte-order mark after the start of the file" test "$(grep -c $'\xef\xbb\xbf' "$LOG")" = 1
BAD=$(log_lines | grep -Ev "$LINE_FORMAT")
expect_eq "every line is time, PID, process and violation, tab-separated" "$BAD" ""

# Time stamps are local wall-clock times of this run.
FIRST_TIME=$(log_lines | head -n1 | cut -f1)
AGE=$(($(date +%s) - $(date -d "$FIRST_TIME" +%s)))
check "the first alert's local time ($FIRST_TIME) is of this run" test "$AGE" -ge 0 -a "$AGE" -le $(($(date +%s) - STARTED + 2))

# Each alert names a live process (unless it ended since, or was caught starting) by its PID and
# name, and a thread count above the limit.
# (Fields are re-joined with a non-blank separator: `read` would merge the two tabs around an empty name.)
MISMATCH=$(log_lines | awk -F'\t' '{ print $2 "\037" $3 "\037" $4 }' | while IFS=$'\037' read -r pid name violation; do
  live=$(awk -F'\t' -v p="$pid" '$1 == p { print $3 }' <<<"$PROCS")
  [ -z "$live" ] || [ -z "$name" ] || [ "$live" = "$name" ] || echo "PID $pid is $live, not $name"
  case $violation in
    *Threads:*) threads=${violation#*Threads: }; threads=${threads% > 1}
                [ "$threads" -gt 1 ] || echo "$name: thread count $threads is not above the limit" ;;
  esac
done)
expect_eq "alerts name the processes by PID and name with their thread counts" "$MISMATCH" ""
for name in services.exe quenmarl.exe; do
  check "$name is measured: its working set is in its alerts" \
    grep -q $'\t'"$name"$'\tWorking Set: [0-9]* MB > 1 MB' <(log_lines)
done
check "plugplay.exe runs with more than one thread" grep -Eq $'^[0-9]+\t([2-9]|[1-9][0-9]+)\tplugplay.exe\t' <<<"$PROCS"
expect_eq "the excluded plugplay.exe, never measured, breaks the thread limit alone" \
  "$(log_lines | awk -F'\t' '$3 == "plugplay.exe" { sub(/[0-9]+ > 1$/, "N > 1", $4); print $4 }' | sort -u)" "Threads: N > 1"
# The tip counts the violating processes of the last poll; the first poll's alerts showed their
# balloon at once, one line each ("name (PID n): violation").
# Wine's tray shows a balloon 2 s after it was asked for.
balloon_shown() { TIPS=$(tray_tips); grep -Eq $'^1\t[^\t]* \\(PID [0-9]+\\): (Working Set|Threads): ' <<<"$TIPS"; }
wait_until 8 balloon_shown || fail "no balloon with the alerts of the first poll within 8 s"
log "notification area: $(tr '\n' '|' <<<"$TIPS")"
check "the tip counts the active alerts" grep -Eq $'^0\tQuenmarl - ([2-9]|[1-9][0-9]+) active alert\\(s\\)$' <<<"$TIPS"
# services.exe keeps its threads: with no cooldown each poll alerts again for it.
check "services.exe is alerted at two polls" test "$(log_lines | awk -F'\t' '$3 == "services.exe" { print $1 }' | sort -u | wc -l)" -ge 2

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code of the first run" "$RC" 0
expect_eq "rules.json reads back and is saved unchanged" "$(shown_bytes "$DATA_DIR/rules.json")" "$SEEDED"
expect_eq "settings saved with the seeded values" \
  "$(reg_dump | grep -E '^(PollIntervalSec|Exclusions)')" \
  "$(printf 'Exclusions\tREG_MULTI_SZ\t28\t[PLUGPLAY.EXE]\nPollIntervalSec\tREG_DWORD\t4\t1')"

# A second run appends to the log of the first: old lines kept, no second byte-order mark.
cp "$LOG" "$E2E_WORK/alerts.first-run" 2>/dev/null
OLD_COUNT=$(log_lines | wc -l)
q_start /tray
SECOND=$Q_PID
find_tray 20000 || die "no tray window in the second run"
wait_until 10 '[ "$(log_lines | wc -l)" -gt "$OLD_COUNT" ]' || fail "the second run logged no alert within 10 s"
q_run 20 -terminate
expect_eq "-terminate exit code (second run)" "$RC" 0
q_wait "$SECOND" 15
expect_eq "exit code of the second run" "$RC" 0
check "the first run's lines are kept at the start of the log" \
  cmp -s -n "$(stat -c %s "$E2E_WORK/alerts.first-run" 2>/dev/null || echo 0)" "$E2E_WORK/alerts.first-run" "$LOG"
check "still one byte-order mark" test "$(grep -c $'\xef\xbb\xbf' "$LOG" 2>/dev/null)" = 1
BAD=$(log_lines | grep -Ev "$LINE_FORMAT")
expect_eq "the appended lines have the same format" "$BAD" ""
