#!/usr/bin/env bash
# Dumps on alert, a poll every second. leaker.exe holds 600 events from its start; sleeper.exe (the
# same program under another name) holds one.
#   1. MaxDumpsPerDay 2: a handle rule with the dump action (cooldown 600 s) alerts for leaker.exe and
#      its dump appears in %LOCALAPPDATA%\Quenmarl\Dumps, starting "MDMP"; a working-set rule with
#      the dump action and a 3 s cooldown alerts for sleeper.exe again and again: its first dump is
#      the day's second, and the next alert writes none and says why.
#   2. With an alert every poll for both (and one for the program itself, which is never dumped) and
#      dumps running one after another, the tray window answers WM_NULL within 100 ms throughout,
#      and the folder stays within DumpFolderLimitMB 1 by removing the oldest dumps.
# No handle rule alerts while a dump runs: Wine's server may end when one process lists every handle
# of the system while another reads a third process's memory. The handle rule alerts once, at the
# first poll, before any dump has started.
source "$(dirname "$0")/lib.sh"
e2e_setup
: "${E2E_LEAKER:?}" "${E2E_DRIVER:?}"

user=${USER:-$(id -un)}
DUMPS="$WINEPREFIX/drive_c/users/$user/AppData/Local/Quenmarl/Dumps"
LOG="$DATA_DIR/alerts.log"
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
dumps_of() { find "$DUMPS" -maxdepth 1 -type f -name "$1" -printf '%f\n' 2>/dev/null | sort; }  # name pattern
dump_count() { dumps_of '*.dmp' | wc -l; }
# The program's trace lines (Wine 8 prints them on its warn+seh channel).
traces() { grep -o 'OutputDebugStringA ".*"$' "$E2E_WORK/run$1.out" 2>/dev/null; }
q_start_traced() { WINEDEBUG=-all,err+virtual,warn+seh q_start "$@"; }

rule() {  # pattern, max handles, working set MB, actions, cooldown
  printf '    {\n      "processPattern": "%s",\n      "enabled": true,\n      "maxHandles": %s,\n' "$1" "$2"
  printf '      "maxWorkingSetMB": %s,\n      "maxPrivateBytesMB": 0.0,\n      "maxCPUPercent": 0.0,\n' "$3"
  printf '      "maxThreads": 0,\n      "maxGDIObjects": 0,\n      "maxUSERObjects": 0,\n'
  printf '      "alertActions": %s,\n      "cooldownSeconds": %s\n    }' "$4" "$5"
}
rules() {  # rule texts, each one line of arguments
  local first=1 line
  printf '{\n  "rules": [\n'
  while read -r line; do
    [ -n "$first" ] || printf ',\n'
    first=
    eval "rule $line"
  done
  printf '\n  ]\n}\n'
}

mkdir -p "$WINEPREFIX/drive_c/e2e"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/leaker.exe"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/sleeper.exe"
wine64 'C:\e2e\leaker.exe' spike --handles 600 --hold-ms 119000 --every-ms 120000 --for-ms 120000 \
  >"$E2E_WORK/leaker.out" 2>&1 </dev/null &
E2E_BACKGROUND+=("$!")
wine64 'C:\e2e\sleeper.exe' leak --every-ms 120000 --for-ms 120000 >"$E2E_WORK/sleeper.out" 2>&1 </dev/null &
E2E_BACKGROUND+=("$!")
pid_of() { probe procs | awk -F'\t' -v n="$1" '$3 == n { print $1; exit }'; }
wait_until 15 '[ -n "$(pid_of leaker.exe)" ] && [ -n "$(pid_of sleeper.exe)" ]' ||
  die "leaker.exe and sleeper.exe are not running within 15 s"
LEAKER_PID=$(pid_of leaker.exe)
SLEEPER_PID=$(pid_of sleeper.exe)

# ---- 1. The dump of a handle alert, and the day's limit ----
reg_set PollIntervalSec REG_DWORD 1
reg_set UpdateChecksDisabled REG_DWORD 1
reg_set MaxDumpsPerDay REG_DWORD 2
rules <<'RULES' | write_program_text "$DATA_DIR/rules.json"
leaker.exe 300 0.0 10 600
sleeper.exe 0 0.5 10 3
RULES
q_start_traced /tray
RUN1=$Q_RUNS
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
day_limit='Dump of sleeper\.exe \(PID [0-9]+\) skipped: the limit of 2 dumps a day is reached'
day_limit_skips() { traces "$RUN1" | grep -Ec "$day_limit"; }
# A dump that runs or waits counts against the day as well: the skip can come before both are written.
wait_until 40 '[ "$(day_limit_skips)" -ge 1 ] && [ "$(dump_count)" -ge 2 ]' ||
  fail "no two dumps and a dump skipped for the day's limit within 40 s"
log "dumps: $(dumps_of '*' | tr '\n' ' ')"
log_lines | awk -F'\t' '{ print $3 ": " $4 }' | sort | uniq -c | sed 's/^/    /'

check "the leaker's handle alert is in alerts.log as ever" \
  grep -Eq $'^[0-9-]+ [0-9:]+\t'"$LEAKER_PID"$'\tleaker.exe\tHandles: [0-9]+ > 300$' <(log_lines)
STAMP='[0-9]{8}-[0-9]{6}'
LEAKER_DUMP=$(dumps_of 'leaker.exe_*.dmp')
check "one dump of leaker.exe, named <process>_<pid>_<yyyyMMdd-HHmmss>.dmp ($LEAKER_DUMP)" \
  grep -Eqx "leaker\.exe_${LEAKER_PID}_$STAMP\.dmp" <<<"$LEAKER_DUMP"
check "the leaker's dump starts with MDMP" test "$(head -c 4 "$DUMPS/$LEAKER_DUMP" 2>/dev/null)" = MDMP
check "its name has the local time of the alert" \
  grep -q "$(date +%Y%m%d)-" <<<"$LEAKER_DUMP"
expect_eq "one dump of sleeper.exe: the day's second" "$(dumps_of 'sleeper.exe_*.dmp' | grep -Ec "^sleeper\.exe_${SLEEPER_PID}_$STAMP\.dmp$")" 1
wait_until 10 '[ "$(day_limit_skips)" -ge 2 ]' || fail "no further alert for sleeper.exe within 10 s"
expect_eq "the day's limit holds: two dumps" "$(dump_count)" 2
expect_eq "no unfinished dump is left" "$(dumps_of '*.tmp')" ""
TRACES=$(traces "$RUN1")
for line in "Dump of leaker.exe \\(PID $LEAKER_PID\\) requested" \
  "Dump of leaker.exe \\(PID $LEAKER_PID\\) written: .*leaker.exe_${LEAKER_PID}_$STAMP.dmp, [0-9]+ bytes, [0-9]+ ms" \
  "$day_limit"; do
  check "trace: $line" grep -Eq "$line" <<<"$TRACES"
done
grep -E 'DumpService::' <<<"$TRACES" | head -n 8 | sed 's/^/    /'

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code of the first run" "$RC" 0

# ---- 2. An alert every poll with dumps running: the tray window keeps answering ----
reg_set MaxDumpsPerDay REG_DWORD 1000
reg_set DumpFolderLimitMB REG_DWORD 1
rules <<'RULES' | write_program_text "$DATA_DIR/rules.json"
leaker.exe,sleeper.exe,quenmarl.exe 0 0.5 10 0
RULES
BEFORE=$(dump_count)
q_start_traced /tray
RUN2=$Q_RUNS
SECOND=$Q_PID
find_tray 20000 || die "no tray window within 20 s of the second start"
wait_until 20 'traces $RUN2 | grep -q "written: "' || fail "no dump written within 20 s of the second start"
PINGS=$(driver ping --class "$TRAY_CLASS" --title "$TRAY_TITLE" --every-ms 250 --for-ms 15000)
SUMMARY=$(tail -n1 <<<"$PINGS")
log "WM_NULL: $SUMMARY"
read -r _ ASKED _ SLOWEST _ UNANSWERED <<<"$SUMMARY"
check "the tray window was asked 60 times" test "${ASKED:-0}" -eq 60
expect_eq "every WM_NULL answered" "${UNANSWERED:-x}" 0
check "every answer within 100 ms (slowest $SLOWEST ms)" awk -v s="${SLOWEST:-1e9}" 'BEGIN { exit !(s < 100) }'
TRACES=$(traces "$RUN2")
WRITTEN=$(grep -c 'written: ' <<<"$TRACES")
check "dumps ran one after another meanwhile ($WRITTEN written)" test "$WRITTEN" -ge 3
check "the program itself is never dumped" grep -Eq 'Dump of quenmarl.exe \(PID [0-9]+\) skipped: this is the program itself' <<<"$TRACES"
check "a dump of a process whose dump runs or waits is skipped" \
  grep -q 'skipped: a dump of this process is already running or waiting' <<<"$TRACES"
check "the oldest dumps made room for the folder limit" grep -q 'for the dump folder limit of 1 MB' <<<"$TRACES"
FOLDER_BYTES=$(find "$DUMPS" -maxdepth 1 -name '*.dmp' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
check "the dumps folder holds at most 1 MB of dumps ($FOLDER_BYTES bytes in $(dump_count))" test "$FOLDER_BYTES" -le 1048576
expect_eq "no dump of the program itself" "$(dumps_of 'quenmarl.exe_*')" ""

# The end, with dumps still being asked for: the exit waits for a running one at most 5 s.
q_run 30 -terminate
expect_eq "-terminate exit code with dumps running" "$RC" 0
q_wait "$SECOND" 15
expect_eq "exit code of the second run" "$RC" 0
log "left in the folder: $(dumps_of '*' | tr '\n' ' ')"
