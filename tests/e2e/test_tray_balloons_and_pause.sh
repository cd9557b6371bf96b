#!/usr/bin/env bash
# The tray as a user sees it, with a rule that Wine's own processes break (more than 1 MB of working
# set, alerting once per process: cooldown one hour), a poll every 3 s and a throttle of 15 s:
#   - the first poll's alerts share one balloon: whole lines, and "+N more" counting the rest;
#   - two processes started later alert while the balloon is throttled, and their balloon comes
#     when the throttle period ends, with no further alert to carry it;
#   - Pause shows "Quenmarl - monitoring paused" in the tip and "Monitoring is paused" in the main
#     window's status line; Resume takes both back at once, and the next poll counts the active
#     alerts again.
# Wine's notification area shows a balloon about 2 s after it was asked for; its title cannot be
# read back, its text can.
source "$(dirname "$0")/lib.sh"
e2e_setup
: "${E2E_LEAKER:?}"

# One rule object: the pattern, more than 1 MB of working set, balloon and log line, an hour's cooldown.
rule() {
  printf '    {\n      "processPattern": "%s",\n      "enabled": true,\n      "maxHandles": 0,\n' "$1"
  printf '      "maxWorkingSetMB": 1.0,\n      "maxPrivateBytesMB": 0.0,\n      "maxCPUPercent": 0.0,\n'
  printf '      "maxThreads": 0,\n      "maxGDIObjects": 0,\n      "maxUSERObjects": 0,\n'
  printf '      "alertActions": 3,\n      "cooldownSeconds": 3600\n    }'
}
# The test's own tools (and the console host Wine may start for them) never alert; the late
# processes are watched by a rule of their own. "*.exe" rather than "*": a process that Wine is still
# starting (the test's own tools, started all along) may show an empty name for a poll.
{
  printf '{\n  "rules": [\n'
  rule "*.exe, ~late*.exe, ~e2e_*.exe, ~conhost.exe, ~start.exe"; printf ',\n'
  rule "late*.exe"; printf '\n'
  printf '  ]\n}\n'
} | write_program_text "$DATA_DIR/rules.json"
reg_set PollIntervalSec REG_DWORD 3
reg_set NotificationThrottleSec REG_DWORD 15
LOG="$DATA_DIR/alerts.log"
log_lines() { [ -f "$LOG" ] && sed '1s/^\xef\xbb\xbf//; s/\r$//' "$LOG"; }
LINE_FORMAT='^[^ ]* \(PID [0-9]+\): Working Set: [0-9]+ MB > 1 MB$'

# The visible balloon's text, its line feeds restored; empty when none shows.
balloon_text() { tray_tips | awk -F'\t' '$1 == 1 { print $2; exit }' | sed 's/\\n/\n/g'; }
# The icon's tip (the hidden tooltip that is not a balloon's text).
tip_text() { tray_tips | awk -F'\t' '$1 == 0 && $2 ~ /^Quenmarl/ { print $2; exit }'; }
status_text() { driver get-text --title "$MAIN_TITLE" --id 1071; }

q_start
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
driver find --title "$MAIN_TITLE" --timeout 20000 >/dev/null || die "no main window within 20 s"

# ---- One balloon for the first poll
wait_until 20 '[ -n "$(balloon_text)" ]' || die "no balloon within 20 s of the start"
BALLOON1=$(balloon_text)
log "first balloon:"; sed 's/^/    /' <<<"$BALLOON1"
FIRST_TIME=$(log_lines | head -n1 | cut -f1)
# The first poll's alerts: those within a second of the first (polls are 3 s apart).
FIRST_POLL=$(log_lines | awk -F'\t' -v t="$(date -d "$FIRST_TIME" +%s)" \
  '{ cmd = "date -d \"" $1 "\" +%s"; cmd | getline s; close(cmd); if (s - t <= 1) n++ } END { print n + 0 }')
log "the first poll raised $FIRST_POLL alerts"
check "the first poll raised several alerts" test "$FIRST_POLL" -ge 3
SHOWN=$(grep -Ec "$LINE_FORMAT" <<<"$BALLOON1")
MORE=$(tail -n1 <<<"$BALLOON1" | sed -nE 's/^\+([0-9]+) more$/\1/p')
check "the balloon shows several of its alerts" test "$SHOWN" -ge 2
expect_eq "every line is a whole alert line, the last may count the rest" \
  "$(grep -Evc "$LINE_FORMAT" <<<"$BALLOON1")" "$([ -n "$MORE" ] && echo 1 || echo 0)"
expect_eq "shown lines and the count of the rest add up to the poll's alerts" "$((SHOWN + ${MORE:-0}))" "$FIRST_POLL"
check "the balloon text fits its field" test "$(printf '%s' "$BALLOON1" | wc -m)" -le 255

# ---- Lines pending when the throttle ends are shown by then
BALLOON1_SEEN=$(date +%s)
mkdir -p "$WINEPREFIX/drive_c/e2e"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/late1.exe"
cp "$E2E_LEAKER" "$WINEPREFIX/drive_c/e2e/late2.exe"
for name in late1 late2; do
  wine64 "C:\\e2e\\$name.exe" leak --every-ms 100000 --for-ms 90000 >"$E2E_WORK/$name.out" 2>&1 </dev/null &
  E2E_BACKGROUND+=("$!")
done
late_logged() { [ "$(log_lines | awk -F'\t' '$3 ~ /^late[12]\.exe$/' | wc -l)" -ge 2 ]; }
wait_until 12 late_logged || die "late1.exe and late2.exe did not alert within 12 s"
LINES_AFTER_LATE=$(log_lines | wc -l)
late_balloon() { BALLOON2=$(balloon_text); grep -q '^late1\.exe (PID' <<<"$BALLOON2" && grep -q '^late2\.exe (PID' <<<"$BALLOON2"; }
# The throttle ends 15 s after the first balloon was asked for (some 2 s before it showed).
wait_until 25 late_balloon || fail "no balloon with late1.exe and late2.exe within 25 s"
WAITED=$(($(date +%s) - BALLOON1_SEEN))
log "second balloon after $WAITED s:"; sed 's/^/    /' <<<"$BALLOON2"
check "the second balloon waited for the throttle ($WAITED s after the first)" test "$WAITED" -ge 10
expect_eq "the second balloon holds the two alerts alone" "$(grep -c . <<<"$BALLOON2")" 2
expect_eq "no alert came after the late ones to carry their balloon" "$(log_lines | wc -l)" "$LINES_AFTER_LATE"

# ---- The paused state shows, and Resume takes it back at once
wait_until 10 '[[ "$(tip_text)" == "Quenmarl - "*" active alert(s)" ]]' || fail "the tip does not count the active alerts"
tray_menu_choose P || die "the tray menu's Pause Monitoring could not be chosen"
wait_until 5 '[ "$(tip_text)" = "Quenmarl - monitoring paused" ]' || fail "the tip does not say that monitoring is paused"
wait_until 3 '[ "$(status_text)" = "Monitoring is paused" ]' || fail "the status line does not say that monitoring is paused"
log "paused: tip \"$(tip_text)\", status line \"$(status_text)\""
sleep 4  # a poll's time: nothing brings the alerts back while paused
expect_eq "still paused after a poll interval" "$(tip_text)|$(status_text)" "Quenmarl - monitoring paused|Monitoring is paused"

tray_menu_choose R || die "the tray menu's Resume Monitoring could not be chosen"
RESUMED=$(date +%s%N)
wait_until 2 '[ "$(tip_text)" != "Quenmarl - monitoring paused" ] && [ "$(status_text)" != "Monitoring is paused" ]' ||
  fail "the tip and the status line still say paused 2 s after Resume"
log "resumed: tip \"$(tip_text)\", status line \"$(status_text)\" after $((($(date +%s%N) - RESUMED) / 1000000)) ms"
wait_until 10 '[[ "$(tip_text)" == "Quenmarl - "*" active alert(s)" ]] && [[ "$(status_text)" == *" active alert(s): "* ]]' ||
  fail "the active alerts did not come back after Resume"

q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code of the run" "$RC" 0
