# Shared by the installer end-to-end tests: quenmarlsetup.exe placed in the test's prefix, run with a
# bounded wait, and what an install leaves in the registry and the file system.
# From CTest, beside lib.sh's: E2E_INSTALLER (this build's quenmarlsetup.exe).
# shellcheck shell=bash
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenmarl'
EVENT_SOURCE_KEY='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Quenmarl'
INSTALL_DIR_WIN='C:\Program Files\Quenmarl'
SETUP_WIN='C:\e2e\quenmarlsetup.exe'
UNINSTALLER_WIN="$INSTALL_DIR_WIN\\uninstall.exe"

# The prefix of e2e_setup, with the installer beside it; INSTALL_DIR is the program folder (Unix),
# SHORTCUT the Start menu shortcut. e2e_setup has put this build's exe in the program folder.
installer_setup() {
  e2e_setup
  installer_place
}

# The installer put beside a prefix that e2e_setup (or update_setup) has made.
installer_place() {
  [ -f "${E2E_INSTALLER:-}" ] || die "no installer at '${E2E_INSTALLER:-}' (is makensis installed?)"
  INSTALL_DIR="$WINEPREFIX/drive_c/Program Files/Quenmarl"
  SHORTCUT="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quenmarl.lnk"
  mkdir -p "$WINEPREFIX/drive_c/e2e"
  cp "$E2E_INSTALLER" "$WINEPREFIX/drive_c/e2e/quenmarlsetup.exe"
}

# Runs a Windows program with its output in a file, waiting at most SECONDS; sets RC.
run_bounded() {  # seconds, name for the output file, windows path, args...
  local seconds=$1 name=$2; shift 2
  log "run: $*"
  timeout -k 5 "$seconds" wine64 "$@" >"$E2E_WORK/$name.out" 2>&1 </dev/null
  RC=$?
  log "  exit code $RC"
}

silent_install() { run_bounded 60 setup "$SETUP_WIN" /S; }

# The uninstaller copies itself to the temporary folder, starts the copy and ends at once; the copy
# removes the program folder last, so its disappearance marks the end.
silent_uninstall() {
  run_bounded 30 uninstall "$UNINSTALLER_WIN" /S
  wait_until 30 '[ ! -e "$INSTALL_DIR" ]' || fail "the program folder is still there 30 s after the uninstall"
}

# A key's values as "name<TAB>type<TAB>data" lines sorted by name; nothing when absent.
hklm_values() {  # key
  wine64 reg query "$1" 2>/dev/null </dev/null | tr -d '\r' |
    awk '/^    [^ ]/ { sub(/^    /, ""); n = split($0, f, /    /); print f[1] "\t" f[2] "\t" (n > 2 ? f[3] : "") }' | sort
}

# The uninstall entry's values; nothing when absent.
uninstall_entry() { hklm_values "$UNINSTALL_KEY"; }

# The event source's registration, as the installer writes it.
EVENT_SOURCE_VALUES=$'EventMessageFile\tREG_EXPAND_SZ\tC:\\Program Files\\Quenmarl\\quenmarl.exe\nTypesSupported\tREG_DWORD\t0x7'
event_source_key_exists() { wine64 reg query "$EVENT_SOURCE_KEY" >/dev/null 2>&1 </dev/null; }

# The program folder's size in KB as Windows' Programs and Features reads EstimatedSize.
folder_kb() {  # folder
  local bytes=0 f
  for f in "$1"/*; do bytes=$((bytes + $(stat -c %s "$f"))); done
  echo $((bytes / 1024))
}

# Ends the running instance as -terminate does and waits for its process.
end_program() {
  probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
  tray_gone 15000 || fail "the program did not end"
}
