# Shared by the end-to-end tests: a Wine prefix of the test's own (copied from the ready base prefix),
# the program installed in it, bounded runs of quenmarl.exe and the probe, and the assertions.
#
# From CTest: QUENMARL_EXE, E2E_PROBE (Unix paths of the built programs), E2E_BASE_PREFIX (the prefix
# scripts/test initialises), E2E_WORK (this test's folder, emptied first). DISPLAY is an X server.
# shellcheck shell=bash
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# Window messages and constants the tests use.
WM_CLOSE=16
UWM_TERMINATE=1026
TRAY_CLASS=QUENMARLW
TRAY_TITLE=Quenmarl
MAIN_TITLE="Quenmarl - Process Resource Monitor"
SETTINGS_KEY='Software\Quenmarl'
RUN_KEY='Software\Microsoft\Windows\CurrentVersion\Run'
# Where the tests install the program inside the prefix, as a user would.
EXE_WIN='C:\Program Files\Quenmarl\quenmarl.exe'

E2E_FAILURES=0
E2E_BACKGROUND=()

log() { printf '[%s] %s\n' "$(date +%T.%3N)" "$*"; }

# A failed check is reported and the test goes on, so one run shows every difference.
fail() {
  log "FAIL: $*"
  E2E_FAILURES=$((E2E_FAILURES + 1))
}

# A failure after which the rest of the test has no meaning. Called inside a command substitution or
# a pipeline, it stops the test itself, not only that subshell.
die() {
  if [ "$BASHPID" != "$$" ]; then
    log "FATAL: $*" >&2
    kill -TERM "$$"
    exit 1
  fi
  log "FATAL: $*"
  E2E_FAILURES=$((E2E_FAILURES + 1))
  exit 1
}

check() {  # what, command...: the command must succeed
  local what=$1; shift
  if "$@"; then log "ok: $what"; else fail "$what"; fi
}

check_not() {  # what, command...: the command must fail
  local what=$1; shift
  if "$@"; then fail "$what"; else log "ok: $what"; fi
}

expect_eq() {  # what, actual, expected
  if [ "$2" == "$3" ]; then
    log "ok: $1"
  else
    fail "$1"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") | sed 's/^/    /' | head -n 40
    echo "    (< expected, > actual)"
  fi
}

e2e_cleanup() {
  local status=$?
  local pid
  for pid in "${E2E_BACKGROUND[@]}"; do kill "$pid" 2>/dev/null; done
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null
    timeout 20 wineserver -w 2>/dev/null
  fi
  [ "$status" -ne 0 ] || [ "$E2E_FAILURES" -ne 0 ] && status=1
  if [ "$status" -eq 0 ]; then
    rm -rf "$E2E_WORK/prefix"   # 700 MB each; a failed test keeps its prefix to look at
    log "PASS"
  else
    # What the program's runs printed (Wine's messages, trace lines where the run was traced): the
    # only record of a failure on a machine whose prefix is gone afterwards.
    local out
    for out in "$E2E_WORK"/run*.out; do
      [ -s "$out" ] || continue
      log "the end of ${out##*/}:"
      tail -n 25 "$out" | cut -c1-300 | sed 's/^/    /'
    done
    log "FAILED ($E2E_FAILURES failure(s)); prefix kept in $E2E_WORK/prefix"
  fi
  exit "$status"
}

# Makes the test's prefix, starts its wineserver, installs the program; sets APPDATA and DATA_DIR.
e2e_setup() {
  : "${QUENMARL_EXE:?}" "${E2E_PROBE:?}" "${E2E_BASE_PREFIX:?}" "${E2E_WORK:?}"
  [ -n "${DISPLAY:-}" ] || die "DISPLAY is not set (scripts/test starts Xvfb)"
  trap e2e_cleanup EXIT
  trap 'exit 1' TERM  # a die in a subshell

  # The base prefix is made once, by scripts/test or by the first test that finds it missing.
  if [ ! -f "$E2E_BASE_PREFIX/.quenmarl-ready" ]; then
    ( flock 9; use_wine_prefix "$E2E_BASE_PREFIX" ) 9>"$E2E_BASE_PREFIX.lock" || die "cannot make $E2E_BASE_PREFIX"
  fi
  rm -rf "$E2E_WORK"
  mkdir -p "$E2E_WORK"
  cp -a "$E2E_BASE_PREFIX" "$E2E_WORK/prefix" || die "cannot copy the base prefix"
  use_wine_prefix "$E2E_WORK/prefix"
  unset WINESERVER
  # A server of this prefix alone for the whole test, services started with their output detached.
  wineserver -p || die "wineserver did not start"
  wine64 cmd /c exit >/dev/null 2>&1 </dev/null

  local user=${USER:-$(id -un)}
  APPDATA="$WINEPREFIX/drive_c/users/$user/AppData/Roaming"
  APPDATA_WIN="C:\\users\\$user\\AppData\\Roaming"
  [ -d "$APPDATA" ] || die "no roaming application-data folder at $APPDATA"
  DATA_DIR="$APPDATA/Quenmarl"
  TASKS_DIR="$WINEPREFIX/drive_c/windows/system32/tasks"

  # The base prefix is shared with the Windows tests, which may have left values behind.
  wine64 reg delete "HKCU\\$SETTINGS_KEY" /f >/dev/null 2>&1
  wine64 reg delete 'HKCU\Software\Ferrowick' /f >/dev/null 2>&1
  wine64 reg delete "HKCU\\$RUN_KEY" /v Quenmarl /f >/dev/null 2>&1
  wine64 reg delete "HKCU\\$RUN_KEY" /v Ferrowick /f >/dev/null 2>&1
  rm -rf "$DATA_DIR" "$APPDATA/Ferrowick" "$TASKS_DIR/QuenmarlAdminAutoStart"

  mkdir -p "$WINEPREFIX/drive_c/Program Files/Quenmarl"
  cp "$QUENMARL_EXE" "$WINEPREFIX/drive_c/Program Files/Quenmarl/quenmarl.exe"
  Q_RUNS=0
  log "prefix $WINEPREFIX ready"
}

# Runs quenmarl.exe with the arguments and waits at most SECONDS; sets RC (124: it did not end).
q_run() {  # seconds, args...
  local seconds=$1; shift
  Q_RUNS=$((Q_RUNS + 1))
  log "run: quenmarl.exe $*"
  timeout -k 5 "$seconds" wine64 "$EXE_WIN" "$@" >"$E2E_WORK/run$Q_RUNS.out" 2>&1 </dev/null
  RC=$?
  log "  exit code $RC"
}

# Starts quenmarl.exe in the background; sets Q_PID (the Unix process that ends with the program).
q_start() {  # args...
  Q_RUNS=$((Q_RUNS + 1))
  log "start: quenmarl.exe $*"
  wine64 "$EXE_WIN" "$@" >"$E2E_WORK/run$Q_RUNS.out" 2>&1 </dev/null &
  Q_PID=$!
  E2E_BACKGROUND+=("$Q_PID")
}

# Waits at most SECONDS for a background start to end; sets RC (124: still running).
q_wait() {  # pid, seconds
  local pid=$1 i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then RC=124; else wait "$pid"; RC=$?; fi
}

# Runs one of the test's own Windows tools in the prefix, its error output kept aside. A start that
# Wine could not complete (it prints its own fatal "err:" line and ends at once, before the tool did
# anything) stops the test with Wine's words; otherwise the tool's exit code is the answer (1: no
# such window, box or value in time).
run_tool() {  # name, exe, command, options...
  local name=$1 exe=$2; shift 2
  local err="$E2E_WORK/$name.err" rc
  timeout -k 5 60 wine64 "$exe" "$@" </dev/null 2>"$err"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    local why
    why=$(grep -m 3 -E '(^|:)err:|^wine: ' "$err" | tr '\n' ' ')
    [ -z "$why" ] || die "$name $1 did not run (exit code $rc): $why"
    [ "$rc" -ne 124 ] || die "$name $1 did not end within 60 s"
  fi
  return "$rc"
}

probe() {  # command, options...: output on stdout, the probe's exit code
  run_tool probe "$E2E_PROBE" "$@"
}

# The tray window of the running instance: sets TRAY_HWND, TRAY_PID (Windows pid), TRAY_VISIBLE.
find_tray() {  # timeout ms
  local line
  line=$(probe find --class "$TRAY_CLASS" --title "$TRAY_TITLE" --timeout "$1") || return 1
  read -r TRAY_HWND TRAY_PID TRAY_VISIBLE <<<"$line"
}

tray_gone() {  # timeout ms
  probe find --class "$TRAY_CLASS" --title "$TRAY_TITLE" --timeout "$1" --gone >/dev/null
}

visible_windows() {  # windows pid: "class<TAB>title" lines
  probe windows --pid "$1" | cut -f2-
}

# Texts of the notification area's tooltips ("<visible><TAB><text>" lines): each icon's tip in a
# hidden tooltip, a balloon's text in a visible one. Wine keeps them in explorer.exe.
tray_tips() {
  local pid
  for pid in $(probe procs | awk -F'\t' '$3 == "explorer.exe" { print $1 }'); do
    probe tips --pid "$pid" | cut -f2-
  done
}

reg_value() {  # name [key]: "type<TAB>bytes<TAB>data", or nothing (and failure) when absent
  local line
  line=$(probe reg --key "${2:-$SETTINGS_KEY}" --value "$1") || return 1
  cut -f2- <<<"$line"
}

reg_dump() {  # [key]: every value as "name<TAB>type<TAB>bytes<TAB>data"
  probe reg --key "${1:-$SETTINGS_KEY}"
}

reg_set() {  # name, type, data [key]
  wine64 reg add "HKCU\\${4:-$SETTINGS_KEY}" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1 || die "reg add $1"
}

# Evaluates the condition (a shell command line, so command substitutions in single quotes run
# anew each time) every 0.2 s until it holds or SECONDS have passed.
wait_until() {  # seconds, condition...
  local seconds=$1 deadline; shift
  deadline=$(($(date +%s%N) / 1000000 + seconds * 1000))
  while :; do
    eval "$*" && return 0
    [ "$(($(date +%s%N) / 1000000))" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Writes a text file as the program does: UTF-8 with a byte-order mark, CR LF line ends.
write_program_text() {  # path (text on stdin, LF line ends)
  mkdir -p "$(dirname "$1")"
  { printf '\xef\xbb\xbf'; sed 's/$/\r/'; } >"$1"
}

# The content of a file as the program wrote it, byte-order mark and CRs made visible.
shown_bytes() {  # path
  [ -f "$1" ] || { echo "(missing)"; return; }
  sed -e '1s/^\xef\xbb\xbf/<BOM>/' -e 's/\r$/<CR>/' "$1"
}

md5_of() {  # path
  if [ -f "$1" ]; then md5sum <"$1"; else echo "(missing)"; fi
}

# Every file under a folder with its checksum and modification time, for before/after comparisons.
folder_state() {  # folder
  [ -d "$1" ] || { echo "(no folder)"; return; }
  (cd "$1" && find . -type f -printf '%p %TY-%Tm-%Td %TT %s\n' | sort && find . -type f -exec md5sum {} + | sort -k2)
}

# The rules file of an empty list, as the program writes it.
EMPTY_RULES_SHOWN='<BOM>{<CR>
  "rules": [<CR>
  ]<CR>
}<CR>'

# ---- The driver: works the program's windows (see tests/e2e/driver.cpp; E2E_DRIVER from CTest) ----
UWM_TRAY_CALLBACK=1025
WM_RBUTTONUP=517
ALERT_LOG_TITLE="Quenmarl - Alert Log"

# A command that acts on a window (click, set-text...) must succeed: its failure is one of the
# test's. A query (find, box, rows...) returns its exit code for the test to judge.
driver() {  # command, options...: output on stdout, the driver's exit code
  local rc=0
  run_tool driver "${E2E_DRIVER:?}" "$@" || rc=$?
  case "$1" in
    click | command | set-text | type | set-check | select | resize | menu)
      [ "$rc" -eq 0 ] || fail "driver $* failed (exit code $rc)" ;;
  esac
  return "$rc"
}

# Opens the tray icon's menu as a right click on the icon does, and chooses an item by its mnemonic.
tray_menu_choose() {  # mnemonic
  find_tray 10000 || return 1
  probe post --hwnd "$TRAY_HWND" --msg "$UWM_TRAY_CALLBACK" --lparam "$WM_RBUTTONUP" >/dev/null || return 1
  driver menu --pid "$TRAY_PID" --key "$1" --timeout 10000 >/dev/null
}

# The handles of the top-level windows with this title, one a line, waiting up to TIMEOUT ms for one.
windows_titled() {  # title, timeout ms
  local found
  found=$(driver find --title "$1" --timeout "$2") || die "no window titled \"$1\" within $2 ms"
  cut -d' ' -f1 <<<"$found"
}

# Answers an open save dialog of the program with a Windows path and waits for it to close.
save_dialog_choose() {  # dialog title, windows path
  driver find --title "$1" --timeout 10000 >/dev/null || return 1
  driver set-text --title "$1" --id 1148 --control-class Edit --text "$2" >/dev/null || return 1
  driver click --title "$1" --id 1 --control-class Button >/dev/null || return 1
  driver find --title "$1" --gone --timeout 10000 >/dev/null
}

# Writes rules.json with one enabled rule: the pattern, a working-set limit in MB (0.0: none), a
# thread limit (0: none), the alert actions and the cooldown in seconds.
write_one_rule() {  # pattern, working set MB, threads, actions, cooldown
  write_program_text "$DATA_DIR/rules.json" <<RULES
{
  "rules": [
    {
      "processPattern": "$1",
      "enabled": true,
      "maxHandles": 0,
      "maxWorkingSetMB": $2,
      "maxPrivateBytesMB": 0.0,
      "maxCPUPercent": 0.0,
      "maxThreads": $3,
      "maxGDIObjects": 0,
      "maxUSERObjects": 0,
      "alertActions": $4,
      "cooldownSeconds": $5
    }
  ]
}
RULES
}

# Registers a task "QuenmarlAdminAutoStart" like the program's, from XML (which Wine supports), with
# schtasks; succeeds when its file is there.
make_admin_task() {
  mkdir -p "$WINEPREFIX/drive_c/e2e"
  cat >"$WINEPREFIX/drive_c/e2e/task.xml" <<EOF_XML
<?xml version="1.0" encoding="UTF-8"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo><Author>Quenmarl</Author></RegistrationInfo>
  <Settings><Enabled>true</Enabled></Settings>
  <Actions Context="Author"><Exec><Command>$EXE_WIN</Command><Arguments>/tray</Arguments></Exec></Actions>
</Task>
EOF_XML
  timeout 30 wine64 schtasks /Create /XML 'C:\e2e\task.xml' /TN QuenmarlAdminAutoStart >/dev/null 2>&1 </dev/null
  test -e "$TASKS_DIR/QuenmarlAdminAutoStart"
}
