#!/usr/bin/env bash
# The one-shot switches: each ends the process at once with its exit code and starts nothing. Under
# Wine 8 the logon trigger of the elevated task is not implemented, so installing fails with 1 and
# leaves neither a task nor a changed Run value; removing succeeds with or without a task.
source "$(dirname "$0")/lib.sh"
e2e_setup

TASK_FILE="$TASKS_DIR/QuenmarlAdminAutoStart"
RUN_VALUE="\"$EXE_WIN\" /tray"
reg_set Quenmarl REG_SZ "$RUN_VALUE" "$RUN_KEY"

while read -r expected args; do
  # shellcheck disable=SC2086
  q_run 30 $args
  expect_eq "exit code of: quenmarl.exe $args" "$RC" "$expected"
  check_not "no task after: $args" test -e "$TASK_FILE"
done <<'EOF_CASES'
1 --install-admin-task
0 --remove-admin-task
0 -terminate
0 -terminate --install-admin-task
0 -terminate /tray
1 --install-admin-task --remove-admin-task
0 /tray --remove-admin-task
EOF_CASES

expect_eq "the Run value is kept when the install fails" "$(reg_value Quenmarl "$RUN_KEY" | cut -f1,3)" \
  "$(printf 'REG_SZ\t%s' "$RUN_VALUE")"
expect_eq "the switches started no instance (no settings written)" "$(reg_dump)" "no such key"
check "the switches started no instance (no data folder)" test ! -e "$DATA_DIR"

# An existing task (registered from XML, which Wine supports) is removed.
check "a task to remove exists" make_admin_task
q_run 30 --remove-admin-task
expect_eq "exit code of --remove-admin-task with the task present" "$RC" 0
check_not "the task is gone" test -e "$TASK_FILE"
expect_eq "removing the task leaves the Run value alone" "$(reg_value Quenmarl "$RUN_KEY" | cut -f1,3)" \
  "$(printf 'REG_SZ\t%s' "$RUN_VALUE")"
