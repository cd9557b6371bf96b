#!/usr/bin/env bash
# A server that accepts the connection and never starts the TLS handshake (which holds a WinINet
# request under Wine whatever its time-outs): the user's check shows its progress dialog, the tray
# window keeps answering all along, and the check counts as failed at its 60 s deadline, which the
# box says. The next check, against a server that answers, works.
source "$(dirname "$0")/update_lib.sh"
update_setup

start_server mute trusted 110 --no-handshake
start_server good trusted 110 --route '/versioninfo/quenmarl/beta/=text:0.0.6.0'
reg_set UpdateServerUrl REG_SZ "https://localhost:$MUTE_PORT"
start_for_user_checks
user_check
ASKED=$(date +%s)
progress_shown() { visible_windows "$TRAY_PID" | grep -q $'^#32770\tQuenmarl$'; }
wait_until 5 progress_shown || fail "no progress dialog within 5 s of the user's check"
sleep 0.5
screenshot update-progress
wait_until 5 '[ "$(grep -c CONNECT "$MUTE_LOG")" -ge 1 ]' || fail "the check never connected to the server"

# While the request hangs, the tray window answers within a second, every few seconds.
SLOW=0
BOX=""
while [ $(($(date +%s) - ASKED)) -lt 80 ]; do
  probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg 0 --timeout 1000 >/dev/null || SLOW=$((SLOW + 1))
  BOX=$(answer_box Quenmarl "$IDOK" 3000) && break
done
ANSWERED=$(($(date +%s) - ASKED))
expect_eq "the tray window answered every time while the request hung" "$SLOW" 0
expect_eq "the hung check ends as a failed one" "$BOX" \
  "${CHECK_FAILED_TEXT}The update server did not answer within 60 seconds."
check "it ends at its deadline: after $ANSWERED s" test "$ANSWERED" -ge 58 -a "$ANSWERED" -le 68
check_not "the progress dialog is gone" progress_shown
check "the trace says why" grep -q 'No answer within 60 s; the check counts as failed' <(traces "$RUN")

# The next check works.
reg_set UpdateServerUrl REG_SZ "https://localhost:$GOOD_PORT"
user_check
expect_eq "the next check asks the question" "$(answer_box "Quenmarl Update Available" "$IDNO" 30000)" \
  "Version 0.0.6.0 is available. Update now?"
probe send --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_TERMINATE" >/dev/null
q_wait "$Q_PID" 15
expect_eq "the program ends although its first request still hangs" "$RC" 0
