#!/usr/bin/env bash
# First start after an upgrade from the earlier product (Ferrowick): its settings are copied, its data
# folder with the legacy rules.csv is moved to Quenmarl and migrated into rules.json, its Run value is
# replaced by ours. Every migrated rule is disabled and the last run was version 0.0.3.7, so the
# rules-disabled notice shows, once; the start finishes only after it is closed.
source "$(dirname "$0")/lib.sh"
e2e_setup

LEGACY_KEY='Software\Ferrowick'
reg_set PollIntervalSec REG_DWORD 7 "$LEGACY_KEY"
reg_set AlertActions REG_DWORD 6 "$LEGACY_KEY"
reg_set LastRunVersion REG_SZ 0.0.3.7 "$LEGACY_KEY"
reg_set Ferrowick REG_SZ '"C:\Program Files\Ferrowick\ferrowick.exe" /tray' "$RUN_KEY"
write_program_text "$APPDATA/Ferrowick/rules.csv" <<'EOF_CSV'
ID,Pattern,Enabled,Handles,WorkingSetMB,PrivateBytesMB,CPU,Threads,GDI,USER,Actions,Cooldown
1,notepad.exe,0,100,1.5,0,0,0,0,0,3,60
not a rule
4,chrome.exe,0,5000,2048,0,12.5,0,0,0,7,120
EOF_CSV
CSV_BEFORE=$(md5_of "$APPDATA/Ferrowick/rules.csv")

MIGRATED='<BOM>{<CR>
  "rules": [<CR>
    {<CR>
      "processPattern": "notepad.exe",<CR>
      "enabled": false,<CR>
      "maxHandles": 100,<CR>
      "maxWorkingSetMB": 1.5,<CR>
      "maxPrivateBytesMB": 0.0,<CR>
      "maxCPUPercent": 0.0,<CR>
      "maxThreads": 0,<CR>
      "maxGDIObjects": 0,<CR>
      "maxUSERObjects": 0,<CR>
      "alertActions": 3,<CR>
      "cooldownSeconds": 60<CR>
    },<CR>
    {<CR>
      "processPattern": "chrome.exe",<CR>
      "enabled": false,<CR>
      "maxHandles": 5000,<CR>
      "maxWorkingSetMB": 2048.0,<CR>
      "maxPrivateBytesMB": 0.0,<CR>
      "maxCPUPercent": 12.5,<CR>
      "maxThreads": 0,<CR>
      "maxGDIObjects": 0,<CR>
      "maxUSERObjects": 0,<CR>
      "alertActions": 7,<CR>
      "cooldownSeconds": 120<CR>
    }<CR>
  ]<CR>
}<CR>'

q_start /tray
FIRST=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
NOTICE=$(probe wait-visible --pid "$TRAY_PID" --title "$TRAY_TITLE" --timeout 10000) ||
  fail "the rules-disabled notice did not show within 10 s"
log "notice: $NOTICE"

# While the notice is open the start has not finished: the version of the previous run is still there.
expect_eq "LastRunVersion of the previous run, copied, while the notice is open" \
  "$(reg_value LastRunVersion)" "$(printf 'REG_SZ\t16\t0.0.3.7')"
expect_eq "RulesDisabledNoticeShown not yet set" "$(reg_value RulesDisabledNoticeShown)" ""
expect_eq "legacy settings copied" "$(reg_value PollIntervalSec)|$(reg_value AlertActions)" \
  "$(printf 'REG_DWORD\t4\t7|REG_DWORD\t4\t6')"
check "the legacy data folder was moved" test ! -e "$APPDATA/Ferrowick"
expect_eq "rules.csv moved along and left as it was" "$(md5_of "$DATA_DIR/rules.csv")" "$CSV_BEFORE"
expect_eq "rules.csv migrated into rules.json at start" "$(shown_bytes "$DATA_DIR/rules.json")" "$MIGRATED"
expect_eq "the legacy Run value is gone" "$(reg_value Ferrowick "$RUN_KEY")" ""
expect_eq "our Run value replaces it, with the tray switch" "$(reg_value Quenmarl "$RUN_KEY" | cut -f1,3)" \
  "$(printf 'REG_SZ\t"%s" /tray' "$EXE_WIN")"

[ -n "$NOTICE" ] && probe post --hwnd "$(cut -f1 <<<"$NOTICE")" --msg $WM_CLOSE >/dev/null
wait_until 10 '[ "$(reg_value LastRunVersion | cut -f3)" = 0.0.5.0 ]' ||
  fail "LastRunVersion not written within 10 s of closing the notice"
expect_eq "RulesDisabledNoticeShown after the notice" "$(reg_value RulesDisabledNoticeShown)" "$(printf 'REG_DWORD\t4\t1')"
expect_eq "no window left on screen" "$(visible_windows "$TRAY_PID")" ""
q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$FIRST" 15
expect_eq "exit code of the first run" "$RC" 0
expect_eq "the migrated rules saved at exit" "$(shown_bytes "$DATA_DIR/rules.json")" "$MIGRATED"
expect_eq "the migrated poll interval saved at exit" "$(reg_value PollIntervalSec)" "$(printf 'REG_DWORD\t4\t7')"

# The next start reads rules.json, leaves the CSV alone and shows no notice.
q_start /tray
SECOND=$Q_PID
find_tray 20000 || die "no tray window in the second run"
sleep 3
expect_eq "no notice at the next start" "$(visible_windows "$TRAY_PID")" ""
q_run 20 -terminate
expect_eq "-terminate exit code (second run)" "$RC" 0
q_wait "$SECOND" 15
expect_eq "exit code of the second run" "$RC" 0
expect_eq "rules.json unchanged by the second run" "$(shown_bytes "$DATA_DIR/rules.json")" "$MIGRATED"
expect_eq "rules.csv still there and unchanged" "$(md5_of "$DATA_DIR/rules.csv")" "$CSV_BEFORE"
