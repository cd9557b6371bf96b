#!/usr/bin/env bash
# The whole update path with the real installer. The running (older) program asks the local HTTPS
# server, which offers 0.0.6.0; the user's check, answered Yes, downloads quenmarlsetup.exe. Unsigned,
# it is refused and deleted, and the program goes on. Signed with a throwaway code-signing
# certificate made here, it is checked, UpdateFinished is set, it is started with "/S" and the
# program ends; the installer replaces the exe and starts nothing itself: the update watcher that
# the old program started with its own token starts the installed exe in the tray once the
# installer has ended, and the new instance shows "Quenmarl Updated" once and clears UpdateFinished.
source "$(dirname "$0")/update_lib.sh"
source "$(dirname "$0")/installer_lib.sh"
update_setup
installer_place

# The installed, older program: the build's exe with bytes appended, which still runs.
cat "$QUENMARL_EXE" <(printf 'older build') >"$INSTALL_DIR/quenmarl.exe"
OLDER=$(md5_of "$INSTALL_DIR/quenmarl.exe")

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quenmarl test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$CERTS/signer.key" -out "$CERTS/signer.pem" 2>/dev/null ||
  die "no signing certificate"
osslsigncode sign -certs "$CERTS/signer.pem" -key "$CERTS/signer.key" -n "Quenmarl Setup" \
  -in "$E2E_INSTALLER" -out "$E2E_WORK/signed.exe" >"$E2E_WORK/sign.out" 2>&1 || die "osslsigncode failed"

# The offered version is read from a file at each request: once the update is under way, the server
# offers what is then installed (this build stands for 0.0.6.0), so that the new instance's own check
# at start finds nothing newer.
printf '0.0.6.0' >"$E2E_WORK/offer.txt"
start_server good trusted 120 \
  --route '/versioninfo/quenmarl/beta/=text:0.0.6.0' \
  --route "/files/beta/quenmarlsetup.exe=file:$E2E_INSTALLER" \
  --route "/signed/versioninfo/quenmarl/beta/=file:$E2E_WORK/offer.txt" \
  --route "/signed/files/beta/quenmarlsetup.exe=file:$E2E_WORK/signed.exe"
reg_set UpdateServerUrl REG_SZ "https://localhost:$GOOD_PORT"
reg_set UpdateFinished REG_DWORD 0
start_for_user_checks
OLD_PID=$Q_PID OLD_HWND=$TRAY_HWND

accept_update() {  # what
  user_check
  expect_eq "$1: the question" "$(answer_box "Quenmarl Update Available" "$IDYES" 30000)" \
    "Version 0.0.6.0 is available. Update now?"
}

accept_update unsigned
expect_eq "the unsigned installer is refused" "$(answer_box "Quenmarl Update Error" "$IDOK" 20000)" \
  "The update download failed. Please try again later or visit https://quenmarl.example to download manually."
check_not "the refused installer is deleted" test -e "$PROGRAM_TEMP/quenmarlsetup.exe"
expect_eq "UpdateFinished stays 0" "$(reg_value UpdateFinished)" $'REG_DWORD\t4\t0'
check "the program goes on" find_tray 2000
expect_eq "the program is not replaced" "$(md5_of "$INSTALL_DIR/quenmarl.exe")" "$OLDER"

reg_set UpdateServerUrl REG_SZ "https://localhost:$GOOD_PORT/signed"
accept_update signed
printf '0.0.5.0' >"$E2E_WORK/offer.txt"
check "the signed installer was kept to run" wait_until 20 'test -e "$PROGRAM_TEMP/quenmarlsetup.exe"'
q_wait "$OLD_PID" 30
expect_eq "the older program ended normally" "$RC" 0
wait_until 30 '[ "$(md5_of "$INSTALL_DIR/quenmarl.exe")" = "$(md5_of "$QUENMARL_EXE")" ]' ||
  fail "the installer did not replace the exe within 30 s"
find_tray 30000 || die "the new program was not started after the install"
check "a new instance" test "$TRAY_HWND" != "$OLD_HWND"
TRACES=$(traces "$RUN")
WATCHER_PID=$(grep -o 'Update watcher [0-9]*: waiting' <<<"$TRACES" | grep -o '[0-9]*')
PARENT=$(awk -F'\t' -v p="$TRAY_PID" '$1 == p { print $4 }' <<<"$(probe procs)")
check "the installer succeeded" grep -qF 'Update watcher: the installer ended with exit code 0' <<<"$TRACES"
check "the new program's parent ($PARENT) is the old program's watcher, not the installer" \
  test -n "$WATCHER_PID" -a "$PARENT" = "$WATCHER_PID"
check "which started the installed exe in the tray" \
  grep -qF "Update watcher: started \\\"${EXE_WIN//\\/\\\\}\\\" /tray\"" <<<"$TRACES"
updated_shown() { tray_tips | grep -q $'^1\tNewly installed version is 0.0.5.0 BETA.$'; }
wait_until 15 updated_shown || fail "no \"Quenmarl Updated\" balloon within 15 s"
screenshot installer-updated
expect_eq "UpdateFinished is cleared" "$(reg_value UpdateFinished)" $'REG_DWORD\t4\t0'
expect_eq "started in the tray" "$(visible_windows "$TRAY_PID" | grep -F "$MAIN_TITLE")" ""
check "the uninstall entry is written" grep -q $'^DisplayVersion\tREG_SZ\t0.0.5.0$' <<<"$(uninstall_entry)"
end_program

# Once: the next start shows no such balloon.
q_start /tray
find_tray 20000 || die "no tray window at the next start"
sleep 4
check_not "a further start shows no \"Quenmarl Updated\"" updated_shown
end_program
