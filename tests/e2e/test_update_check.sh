#!/usr/bin/env bash
# The update check against a local HTTPS server whose certificate comes from a CA made for this
# test and trusted in this prefix only: the scheduled check at start offers 0.0.6.0 in a balloon,
# a check by the user asks the question, the stable and beta channels ask their paths with the
# agent "Quenmarl", 0.0.5.0 says "No updates available"; every check that gets no version says
# "Could not check for updates." with its reason: a 404, an untrusted certificate, a redirect to
# http, an endless body, a plain http server address and UpdateChecksDisabled (neither of which
# makes a request), and a port that refuses the connection. UpdateServerUrl is read at each request
# and never written.
source "$(dirname "$0")/update_lib.sh"
update_setup

start_server plain trusted 120 --plain --route '/versioninfo/quenmarl/beta/=text:0.0.6.0'
start_server good trusted 120 \
  --route '/versioninfo/quenmarl/beta/=text:0.0.6.0\n' \
  --route '/versioninfo/quenmarl/=text:0.0.5.0' \
  --route '/same/versioninfo/quenmarl/beta/=text:0.0.5.0' \
  --route '/endless/versioninfo/quenmarl/beta/=endless' \
  --route "/away/versioninfo/quenmarl/beta/=redirect:http://localhost:$PLAIN_PORT/versioninfo/quenmarl/beta/"
start_server stranger stranger 120 --route '/versioninfo/quenmarl/beta/=text:0.0.6.0'
GOOD="https://localhost:$GOOD_PORT"
# A loopback port that was free a moment ago: nothing listens there, so a connection is refused.
REFUSING_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
reg_set UpdateServerUrl REG_SZ "$GOOD"

# Start: the scheduled check asks the beta channel and offers the newer version in a balloon.
q_start_traced /tray
RUN=$Q_RUNS
find_tray 20000 || die "no tray window within 20 s"
wait_until 15 '[ "$(requests "$GOOD_LOG")" -ge 1 ]' || fail "no request within 15 s of the start"
expect_eq "the scheduled check asks the beta path as Quenmarl" "$(head -n1 "$GOOD_LOG")" \
  "GET /versioninfo/quenmarl/beta/ agent=Quenmarl"
offer_shown() { tray_tips | grep -q $'^1\tClick here to update to version 0.0.6.0.$'; }
wait_until 10 offer_shown || fail "no balloon offering 0.0.6.0 within 10 s"
check "no box for a scheduled check" no_box "Quenmarl Update Available" 500

# The user's check asks the question; No leaves everything as it is.
user_check
QUESTION=$(box_text "Quenmarl Update Available" 30000)
expect_eq "a user check asks the question" "$QUESTION" "Version 0.0.6.0 is available. Update now?"
screenshot update-question
answer_box "Quenmarl Update Available" "$IDNO" 2000 >/dev/null

# Each following check reads UpdateServerUrl anew.
user_check_says() {  # what, expected box text, caption
  user_check
  expect_eq "$1" "$(answer_box "${3:-Quenmarl}" "$IDOK" 15000)" "$2"
}
reg_set UpdateServerUrl REG_SZ "$GOOD/same/"
user_check_says "0.0.5.0 is not newer" "$NO_UPDATES_TEXT"
reg_set UpdateServerUrl REG_SZ "$GOOD/missing"
user_check_says "404 says so" "${CHECK_FAILED_TEXT}The update server answered with HTTP status 404."
expect_eq "the 404 path was asked" "$(tail -n1 "$GOOD_LOG")" "GET /missing/versioninfo/quenmarl/beta/ agent=Quenmarl"

BEFORE=$(requests "$STRANGER_LOG")
reg_set UpdateServerUrl REG_SZ "https://localhost:$STRANGER_PORT"
user_check_says "an untrusted certificate says so" "${CHECK_FAILED_TEXT}The update server's certificate is not trusted."
expect_eq "nothing was asked over the untrusted connection" "$(requests "$STRANGER_LOG")" "$BEFORE"

reg_set UpdateServerUrl REG_SZ "$GOOD/away"
user_check_says "a redirect to http fails the check" "${CHECK_FAILED_TEXT}The update server address is not an https address."
reg_set UpdateServerUrl REG_SZ "$GOOD/endless"
user_check_says "an endless body fails the check" "${CHECK_FAILED_TEXT}The update server's answer held no version."

BEFORE=$(requests "$GOOD_LOG")
reg_set UpdateServerUrl REG_SZ "http://localhost:$GOOD_PORT"
user_check_says "a plain http server address makes no request" \
  "${CHECK_FAILED_TEXT}The update server address is not an https address."
# A port where nothing listens refuses the connection.
reg_set UpdateServerUrl REG_SZ "https://localhost:$REFUSING_PORT"
user_check_says "a refused connection says the server could not be reached" \
  "${CHECK_FAILED_TEXT}The update server could not be reached."
reg_set UpdateChecksDisabled REG_DWORD 1
reg_set UpdateServerUrl REG_SZ "$GOOD"
user_check_says "UpdateChecksDisabled makes no request, and says so" \
  "${CHECK_FAILED_TEXT}Update checks are turned off by the setting UpdateChecksDisabled."
expect_eq "UpdateChecksDisabled makes no request" "$(requests "$GOOD_LOG")" "$BEFORE"
wine64 reg delete "HKCU\\$SETTINGS_KEY" /v UpdateChecksDisabled /f >/dev/null 2>&1

probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
q_wait "$Q_PID" 15
TRACES=$(traces "$RUN")
for line in 'DownloadFile URL: https://localhost:[0-9]+/versioninfo/quenmarl/beta/' \
            'Update available. Signaling.' \
            'HTTP error 404 for URL: ' \
            'WinInetClient::Get - Error 12057' \
            'WinInetClient::Get - Redirected away from https to \\"http://localhost:[0-9]+/versioninfo/quenmarl/beta/\\"; refused' \
            'DownloadFile - Stopped at the limit of 65536 bytes' \
            'UpdateCheckThread - UpdateServerUrl \\"http://localhost:[0-9]+\\" is not an https address; no request made' \
            'ERROR checking update'; do
  check "trace: $line" grep -Eq "$line" <<<"$TRACES"
done
expect_eq "UpdateServerUrl is never written by the program" "$(reg_value UpdateServerUrl | cut -f3)" "$GOOD"

# The stable channel with IncludeBetas 0, for the scheduled check of the next start.
reg_set IncludeBetas REG_DWORD 0
BEFORE=$(requests "$GOOD_LOG")
q_start /tray
find_tray 20000 || die "no tray window at the second start"
wait_until 15 '[ "$(requests "$GOOD_LOG")" -gt "$BEFORE" ]' || fail "no request at the second start"
expect_eq "IncludeBetas 0 asks the stable path" "$(tail -n1 "$GOOD_LOG")" "GET /versioninfo/quenmarl/ agent=Quenmarl"
check "0.0.5.0 offered by the scheduled check shows nothing" no_box Quenmarl 2000
probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
q_wait "$Q_PID" 15
