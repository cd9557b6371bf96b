#!/usr/bin/env bash
# The metrics file read by the real collectors: node_exporter's textfile collector watches the folder
# that the program writes under Wine (MetricsFolder, here windows_exporter's default folder inside
# the prefix) and Prometheus scrapes node_exporter every second, both on ports of their own on
# 127.0.0.1, with their data in the test's folder, and both end with the test. A rule that services.exe
# breaks (pattern "*", more than 3 threads) shows in PromQL queries; promtool accepts the file; and
# while the program rewrites it every second for a minute the collector never fails to parse it.
# A pause shows in the file at once, and the file goes when the program ends.
source "$(dirname "$0")/lib.sh"
e2e_setup

METRICS_WIN='C:\Program Files\windows_exporter\textfile_inputs'
METRICS_DIR="$WINEPREFIX/drive_c/Program Files/windows_exporter/textfile_inputs"
PROM_FILE="$METRICS_DIR/quenmarl.prom"
mkdir -p "$METRICS_DIR"
write_one_rule '*' 0.0 3 2 60
reg_set PollIntervalSec REG_DWORD 1
reg_set MetricsFolder REG_SZ "$METRICS_WIN"

# Two free ports on 127.0.0.1 (the system picks them; they are given up just before use).
read -r EXPORTER_PORT PROMETHEUS_PORT < <(python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))
PY
)
[ -n "$PROMETHEUS_PORT" ] || die "no free ports"

prometheus-node-exporter --web.listen-address="127.0.0.1:$EXPORTER_PORT" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$METRICS_DIR" >"$E2E_WORK/node_exporter.log" 2>&1 &
E2E_BACKGROUND+=("$!")
cat >"$E2E_WORK/prometheus.yml" <<EOF_YML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: quenmarl
    static_configs:
      - targets: ["127.0.0.1:$EXPORTER_PORT"]
EOF_YML
prometheus --config.file="$E2E_WORK/prometheus.yml" --storage.tsdb.path="$E2E_WORK/prometheus-data" \
  --web.listen-address="127.0.0.1:$PROMETHEUS_PORT" >"$E2E_WORK/prometheus.log" 2>&1 &
E2E_BACKGROUND+=("$!")

# An instant PromQL query: one "labels<TAB>value" line per series, labels as sorted JSON.
promql() {
  python3 - "http://127.0.0.1:$PROMETHEUS_PORT/api/v1/query" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
url, query = sys.argv[1:3]
try:
    with urllib.request.urlopen(url + "?" + urllib.parse.urlencode({"query": query}), timeout=5) as r:
        result = json.load(r)["data"]["result"]
except Exception as e:
    sys.exit(f"query failed: {e}")
for series in result:
    print(json.dumps(series["metric"], sort_keys=True) + "\t" + series["value"][1])
PY
}
prometheus_ready() { python3 -c "import urllib.request as u; u.urlopen('http://127.0.0.1:$PROMETHEUS_PORT/-/ready', timeout=2)" 2>/dev/null; }
file_value() { sed -n "s/^$1 //p" "$PROM_FILE" 2>/dev/null; }  # an unlabelled sample of the file
wait_until 30 prometheus_ready || die "Prometheus was not ready within 30 s"

q_start /tray
PROGRAM=$Q_PID
find_tray 20000 || die "no tray window within 20 s"
SERVICES_LINE='^quenmarl_violation_value\{rule_id="1",pattern="\*",process="services.exe",pid="[0-9]+",counter="threads"\} [0-9]+$'
wait_until 20 'grep -Eqs "$SERVICES_LINE" "$PROM_FILE"' || die "no violation of services.exe in $PROM_FILE within 20 s"
cp "$PROM_FILE" "$E2E_WORK/quenmarl.prom.first"
log "the file:"; sed 's/^/    /' "$E2E_WORK/quenmarl.prom.first" | head -n 40

# The text format as written: no byte-order mark, LF only, a family's HELP and TYPE before its samples.
check "no byte-order mark" test "$(head -c 3 "$E2E_WORK/quenmarl.prom.first" | od -An -tx1 | tr -d ' ')" != efbbbf
check "no CR" test "$(grep -c $'\r' "$E2E_WORK/quenmarl.prom.first")" = 0
check "promtool check metrics accepts the file" promtool check metrics <"$E2E_WORK/quenmarl.prom.first"
expect_eq "the program's families" "$(grep '^# TYPE' "$E2E_WORK/quenmarl.prom.first")" "# TYPE quenmarl_info gauge
# TYPE quenmarl_monitoring_paused gauge
# TYPE quenmarl_polls_total counter
# TYPE quenmarl_poll_duration_seconds gauge
# TYPE quenmarl_processes gauge
# TYPE quenmarl_active_alerts gauge
# TYPE quenmarl_alerts_total counter
# TYPE quenmarl_violation_value gauge
# TYPE quenmarl_violation_limit gauge"
check "quenmarl_processes counts Wine's processes" test "$(file_value quenmarl_processes)" -ge 5
# The series names the live services.exe by its PID.
SERVICES_PID=$(grep -E "$SERVICES_LINE" "$E2E_WORK/quenmarl.prom.first" | sed -E 's/.*pid="([0-9]+)".*/\1/')
SERVICES_THREADS=$(grep -E "$SERVICES_LINE" "$E2E_WORK/quenmarl.prom.first" | sed -E 's/.* //')
log "services.exe: PID $SERVICES_PID, $SERVICES_THREADS threads; the probe sees: $(probe procs | awk -F'\t' '$3 == "services.exe"' | tr '\t' ' ')"
check "the PID is the live services.exe's" \
  awk -F'\t' -v p="$SERVICES_PID" '$1 == p && $3 == "services.exe" { found = 1 } END { exit !found }' <(probe procs)

# ---- What Prometheus shows through node_exporter
ACTIVE_QUERY='quenmarl_active_alerts{pattern="*"} > 0'
wait_until 20 '[ -n "$(promql "$ACTIVE_QUERY")" ]' || fail "no result for $ACTIVE_QUERY within 20 s"
log "$ACTIVE_QUERY: $(promql "$ACTIVE_QUERY")"
VALUE=$(promql 'quenmarl_violation_value{process="services.exe"}')
LIMIT=$(promql 'quenmarl_violation_limit{process="services.exe"}')
log "services.exe: value $VALUE, limit $LIMIT"
check "services.exe's thread count is above its limit in Prometheus" \
  python3 -c 'import sys; v, l = (float(a.split("\t")[1]) for a in sys.argv[1:3]); sys.exit(not (l == 3 and v > l))' "$VALUE" "$LIMIT"
expect_eq "services.exe's series carries the rule, the pid and the counter" \
  "$(cut -f1 <<<"$VALUE" | python3 -c 'import json, sys; m = json.load(sys.stdin); print(m["rule_id"], m["pattern"], m["pid"], m["counter"])')" \
  "1 * $SERVICES_PID threads"
check "quenmarl_info carries the version" test -n "$(promql 'quenmarl_info{version="0.0.5.0"} == 1')"

# ---- A minute of writes, once a second, scraped each second
POLLS0=$(file_value quenmarl_polls_total)
STARTED=$(date +%s)
wait_until 90 '[ "$(file_value quenmarl_polls_total)" -ge $((POLLS0 + 60)) ]' || fail "fewer than 60 polls in 90 s"
ELAPSED=$(($(date +%s) - STARTED))
log "$(($(file_value quenmarl_polls_total) - POLLS0)) polls written in $ELAPSED s"
SPAN="$((ELAPSED + 5))s"  # the range of the queries over the minute
expect_eq "node_textfile_scrape_error stayed 0" "$(promql "max_over_time(node_textfile_scrape_error[$SPAN])" | cut -f2)" 0
check "node_exporter was scraped through the minute" \
  test "$(promql "count_over_time(node_textfile_scrape_error[$SPAN])" | cut -f2)" -ge 50
check "every scrape succeeded" test "$(promql "min_over_time(up[$SPAN])" | cut -f2)" = 1
check "the file was new at most scrapes" \
  test "$(promql "changes(node_textfile_mtime_seconds{file=~\".*/quenmarl.prom\"}[$SPAN])" | cut -f2)" -ge 40
check "quenmarl_polls_total rose in Prometheus" \
  test "$(promql "increase(quenmarl_polls_total[$SPAN])" | cut -f2 | cut -d. -f1)" -ge 40
expect_eq "no errors in node_exporter's log" "$(grep -i 'level=error' "$E2E_WORK/node_exporter.log")" ""
check "no temporary file is left beside the file" test ! -e "$METRICS_DIR/quenmarl.prom.tmp"

# ---- A pause shows at once (no poll runs while paused), with nothing in violation
POLLS1=$(file_value quenmarl_polls_total)
tray_menu_choose P || die "the tray menu's Pause Monitoring could not be chosen"
wait_until 5 '[ "$(file_value quenmarl_monitoring_paused)" = 1 ]' || fail "the file does not show the pause within 5 s"
check "the paused file shows no violation" test "$(grep -c '^quenmarl_violation' "$PROM_FILE")" = 0
check "and no active alert" test "$(grep -c '^quenmarl_active_alerts.* [1-9][0-9]*$' "$PROM_FILE")" = 0
check "the pause was written without a poll" test "$(file_value quenmarl_polls_total)" -le $((POLLS1 + 1))
wait_until 10 '[ "$(promql "quenmarl_monitoring_paused == 1")" ]' || fail "Prometheus does not show the pause within 10 s"
tray_menu_choose R || die "the tray menu's Resume Monitoring could not be chosen"
wait_until 5 '[ "$(file_value quenmarl_monitoring_paused)" = 0 ] && grep -Eqs "$SERVICES_LINE" "$PROM_FILE"' ||
  fail "after Resume the file does not show services.exe's violation again within 5 s"

# ---- The program ends: its file goes with it
q_run 20 -terminate
expect_eq "-terminate exit code" "$RC" 0
q_wait "$PROGRAM" 15
expect_eq "exit code of the program" "$RC" 0
check "the file is removed at exit" test ! -e "$PROM_FILE"
expect_eq "nothing else is left in the folder" "$(ls -A "$METRICS_DIR")" ""
