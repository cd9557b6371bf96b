#!/usr/bin/env bash
# The installer: an unsigned one is refused (the error box, the file deleted, UpdateFinished stays
# 0, the program goes on), and so is a signed one changed after signing; one signed with a throwaway
# code-signing certificate made here is started from its full path with "/S", the program ends, and
# the update watcher (a copy of the program in the temporary folder, started by the program itself,
# not by the installer) starts the program again in the tray once the installer has ended, which
# then shows "Quenmarl Updated" once. When the installer fails, the watcher starts the old program
# again, which announces nothing. (Wine's trust check accepts any signature, so "signed" is all it
# can tell.)
source "$(dirname "$0")/update_lib.sh"
update_setup

cp "$E2E_UPDATE_INSTALLER" "$E2E_WORK/unsigned.exe"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quenmarl test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$CERTS/signer.key" -out "$CERTS/signer.pem" 2>/dev/null ||
  die "no signing certificate"
osslsigncode sign -certs "$CERTS/signer.pem" -key "$CERTS/signer.key" -n "Quenmarl setup" \
  -in "$E2E_WORK/unsigned.exe" -out "$E2E_WORK/signed.exe" >"$E2E_WORK/sign.out" 2>&1 || die "osslsigncode failed"
# The same signed file with one byte of its code changed after signing.
cp "$E2E_WORK/signed.exe" "$E2E_WORK/tampered.exe"
printf '\x90' | dd of="$E2E_WORK/tampered.exe" bs=1 seek=1200 conv=notrunc 2>/dev/null
check "osslsigncode sees the signature" grep -q "Signature verification" <(osslsigncode verify -CAfile "$CERTS/signer.pem" -in "$E2E_WORK/signed.exe" 2>&1)

# Once an update is under way, the signed route offers what is then installed, so that the program
# the watcher starts finds nothing newer at its own check.
printf '0.0.6.0' >"$E2E_WORK/offer.txt"
start_server good trusted 120 \
  --route '/versioninfo/quenmarl/beta/=text:0.0.6.0' \
  --route "/files/beta/quenmarlsetup.exe=file:$E2E_WORK/unsigned.exe" \
  --route "/tampered/versioninfo/quenmarl/beta/=text:0.0.6.0" \
  --route "/tampered/files/beta/quenmarlsetup.exe=file:$E2E_WORK/tampered.exe" \
  --route "/signed/versioninfo/quenmarl/beta/=file:$E2E_WORK/offer.txt" \
  --route "/signed/files/beta/quenmarlsetup.exe=file:$E2E_WORK/signed.exe"
reg_set UpdateServerUrl REG_SZ "https://localhost:$GOOD_PORT"
reg_set UpdateFinished REG_DWORD 0
start_for_user_checks

accept_update() {
  user_check
  expect_eq "$1: the question" "$(answer_box "Quenmarl Update Available" "$IDYES" 30000)" \
    "Version 0.0.6.0 is available. Update now?"
}
accept_update unsigned
ERROR_BOX=$(answer_box "Quenmarl Update Error" "$IDOK" 20000)
expect_eq "an unsigned installer shows the error box" "$ERROR_BOX" \
  "The update download failed. Please try again later or visit https://quenmarl.example to download manually."
expect_eq "the installer was fetched from the beta path" "$(grep 'quenmarlsetup' "$GOOD_LOG")" \
  "GET /files/beta/quenmarlsetup.exe agent=Quenmarl"
check_not "the refused file is gone" test -e "$PROGRAM_TEMP/quenmarlsetup.exe"
check "the folder is there" test -d "$PROGRAM_TEMP"
check_not "it did not run" test -e "$PROGRAM_TEMP/quenmarlsetup.exe.ran"
expect_eq "UpdateFinished stays 0" "$(reg_value UpdateFinished)" $'REG_DWORD\t4\t0'
check "the program goes on" find_tray 2000
TRACES=$(traces "$RUN")
# Wine writes each backslash of a trace line doubled.
SAVE_PATH=${PROGRAM_TEMP_WIN//\\/\\\\}'\\quenmarlsetup.exe'
check "the trust check refused it" grep -qF "WinVerifyTrust failed with 0x800B0100 for $SAVE_PATH\"" <<<"$TRACES"
check "the save path has one separator between its parts" grep -qF "Download save path: $SAVE_PATH\"" <<<"$TRACES"

reg_set UpdateServerUrl REG_SZ "https://localhost:$GOOD_PORT/tampered"
accept_update tampered
expect_eq "a changed signed installer shows the error box" "$(answer_box "Quenmarl Update Error" "$IDOK" 20000)" "$ERROR_BOX"
check "its signature was found broken" grep -qF "WinVerifyTrust failed with 0x80096010 for $SAVE_PATH\"" <(traces "$RUN")
check_not "the changed file is gone" test -e "$PROGRAM_TEMP/quenmarlsetup.exe"

reg_set UpdateServerUrl REG_SZ "https://localhost:$GOOD_PORT/signed"
OLD_RUN=$RUN OLD_HWND=$TRAY_HWND
accept_update signed
printf '0.0.5.0' >"$E2E_WORK/offer.txt"
q_wait "$Q_PID" 20
expect_eq "the program ended normally" "$RC" 0
wait_until 10 'test -e "$PROGRAM_TEMP/quenmarlsetup.exe.ran"' || fail "the installer did not run"
RAN=$(tr -d '\r' <"$PROGRAM_TEMP/quenmarlsetup.exe.ran" 2>/dev/null)
expect_eq "the installer ran from its full path" "$(head -n1 <<<"$RAN")" "$PROGRAM_TEMP_WIN\\quenmarlsetup.exe"
check "with /S" grep -Eq ' /S$' <<<"$(tail -n1 <<<"$RAN")"
check "the checked file stays" test -e "$PROGRAM_TEMP/quenmarlsetup.exe"

# Who started the program that runs now: the watcher that the old program started with its own
# token, as its trace lines and the process table tell.
find_tray 30000 || die "the program did not come back after the update"
check "a new instance" test "$TRAY_HWND" != "$OLD_HWND"
TRACES=$(traces "$OLD_RUN")
WATCHER_WIN="$PROGRAM_TEMP_WIN\\quenmarl-update.exe"
WATCHER_LINE=$(grep -F 'Update watcher started: ' <<<"$TRACES")
check "the old program started the watcher from the temporary folder" \
  grep -qF "Update watcher started: \\\"${WATCHER_WIN//\\/\\\\}\\\" --after-update " <<<"$WATCHER_LINE"
check "naming itself as the program to restart" grep -qF "\\\"${EXE_WIN//\\/\\\\}\\\"\"" <<<"$WATCHER_LINE"
WATCHER_PID=$(grep -o 'Update watcher [0-9]*: waiting' <<<"$TRACES" | grep -o '[0-9]*')
PARENT=$(awk -F'\t' -v p="$TRAY_PID" '$1 == p { print $4 }' <<<"$(probe procs)")
check "the watcher ($WATCHER_PID) waited for the installer" grep -qF 'Update watcher: the installer ended with exit code 0' <<<"$TRACES"
check "the new program's parent ($PARENT) is the watcher" test -n "$WATCHER_PID" -a "$PARENT" = "$WATCHER_PID"
check "which started it in the tray" grep -qF "Update watcher: started \\\"${EXE_WIN//\\/\\\\}\\\" /tray\"" <<<"$TRACES"
expect_eq "nothing opened a window" "$(visible_windows "$TRAY_PID" | grep -F "$MAIN_TITLE")" ""

# It announces the update once.
updated_shown() { tray_tips | grep -q $'^1\tNewly installed version is 0.0.5.0 BETA.$'; }
wait_until 15 updated_shown || fail "no \"Quenmarl Updated\" balloon within 15 s"
screenshot update-finished
expect_eq "UpdateFinished is cleared" "$(reg_value UpdateFinished)" $'REG_DWORD\t4\t0'
probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
tray_gone 15000 || fail "the restarted program did not end"

# A failed install: the watcher starts the old program again, which announces nothing.
rm -f "$PROGRAM_TEMP/quenmarlsetup.exe.ran"
printf '0.0.6.0' >"$E2E_WORK/offer.txt"
export E2E_INSTALLER_EXIT_CODE=3
start_for_user_checks
unset E2E_INSTALLER_EXIT_CODE
OLD_RUN=$RUN OLD_HWND=$TRAY_HWND
accept_update "failing installer"
printf '0.0.5.0' >"$E2E_WORK/offer.txt"
q_wait "$Q_PID" 20
expect_eq "the program ended for the update" "$RC" 0
find_tray 30000 || die "the old program did not come back after the failed install"
check "it came back as a new instance" test "$TRAY_HWND" != "$OLD_HWND"
TRACES=$(traces "$OLD_RUN")
check "the watcher saw the installer fail" grep -qF 'Update watcher: the installer ended with exit code 3' <<<"$TRACES"
check "and started the old program" grep -qF "Update watcher: started \\\"${EXE_WIN//\\/\\\\}\\\" /tray\"" <<<"$TRACES"
expect_eq "UpdateFinished is cleared by the watcher" "$(reg_value UpdateFinished)" $'REG_DWORD\t4\t0'
check_not "no \"Quenmarl Updated\" after a failed install" wait_until 3 updated_shown
probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
tray_gone 15000 || fail "the program did not end"

# A further start shows no balloon.
reg_set UpdateChecksDisabled REG_DWORD 1
q_start /tray
find_tray 20000 || die "no tray window at the next start"
sleep 4
check_not "a further start shows no such balloon" updated_shown
probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
q_wait "$Q_PID" 15
