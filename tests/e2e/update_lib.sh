# Shared by the update end-to-end tests: a test CA made now (never kept), trusted inside the test's
# prefix only, HTTPS servers on 127.0.0.1 that end by themselves, and the program's boxes.
# The program's temporary folder is PROGRAM_TEMP (Unix) and PROGRAM_TEMP_WIN.
# From CTest, beside lib.sh's: E2E_UPDATE_HELPER, E2E_UPDATE_INSTALLER.
# shellcheck shell=bash
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

UPDATE_SERVER_PY="$(dirname "${BASH_SOURCE[0]}")/update_server.py"
UWM_CHECK_FOR_UPDATES=1031
IDOK=1 IDYES=6 IDNO=7
NO_UPDATES_TEXT="No updates available. You are running the latest version."
CHECK_FAILED_TEXT='Could not check for updates.\n\n'  # then the reason (the driver shows a line feed as \n)

# The prefix, the helper installed in it, a CA and a server certificate for localhost signed by it
# (trusted), and a second CA with its own localhost certificate (never trusted).
update_setup() {
  : "${E2E_UPDATE_HELPER:?}" "${E2E_UPDATE_INSTALLER:?}"
  e2e_setup
  CERTS="$E2E_WORK/certs"
  mkdir -p "$CERTS"
  make_ca trusted && make_server_cert trusted && make_ca stranger && make_server_cert stranger || die "openssl failed"
  openssl x509 -in "$CERTS/trusted-ca.pem" -outform der -out "$CERTS/trusted-ca.der" 2>/dev/null
  helper trust "$(winepath -w "$CERTS/trusted-ca.der")" || die "the test CA could not be trusted in the prefix"
  local temp
  temp=$(wine64 cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')
  PROGRAM_TEMP="$(winepath -u "$temp" 2>/dev/null)/Quenmarl"
  PROGRAM_TEMP_WIN="$temp\\Quenmarl"
}

make_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quenmarl test CA $1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$CERTS/$1-ca.key" -out "$CERTS/$1-ca.pem" 2>/dev/null
}

make_server_cert() {  # name of its CA
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$CERTS/$1-server.key" \
    -out "$CERTS/$1-server.csr" 2>/dev/null &&
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >"$CERTS/$1-ext.cnf" &&
  openssl x509 -req -in "$CERTS/$1-server.csr" -CA "$CERTS/$1-ca.pem" -CAkey "$CERTS/$1-ca.key" -CAcreateserial \
    -days 2 -extfile "$CERTS/$1-ext.cnf" -out "$CERTS/$1-server.pem" 2>/dev/null
}

helper() {  # command, arguments...
  timeout -k 5 60 wine64 "$E2E_UPDATE_HELPER" "$@" </dev/null 2>>"$E2E_WORK/helper.err" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# Starts a server; sets <NAME>_PORT and <NAME>_LOG. Its routes and options follow the name.
start_server() {  # name, certificate name, lifetime seconds, options...
  local name=$1 cert=$2 lifetime=$3; shift 3
  local port_file="$E2E_WORK/$name.port" i
  rm -f "$port_file"
  : >"$E2E_WORK/$name.log"
  python3 "$UPDATE_SERVER_PY" --cert "$CERTS/$cert-server.pem" --key "$CERTS/$cert-server.key" \
    --port-file "$port_file" --log "$E2E_WORK/$name.log" --lifetime "$lifetime" "$@" \
    >"$E2E_WORK/$name.out" 2>&1 &
  E2E_BACKGROUND+=("$!")
  for ((i = 0; i < 50; i++)); do [ -f "$port_file" ] && break; sleep 0.1; done
  [ -f "$port_file" ] || die "server $name did not start"
  printf -v "${name^^}_PORT" '%s' "$(cat "$port_file")"
  printf -v "${name^^}_LOG" '%s' "$E2E_WORK/$name.log"
}

# Starts the program (traced, hidden) so that the user's checks are its only ones: the scheduled
# check at start is disabled, and enabled again once it has surely been handled (its poll runs
# every 500 ms). Sets RUN to the run's number.
start_for_user_checks() {
  reg_set UpdateChecksDisabled REG_DWORD 1
  q_start_traced /tray
  RUN=$Q_RUNS
  find_tray 20000 || die "no tray window within 20 s"
  sleep 2
  wine64 reg delete "HKCU\\$SETTINGS_KEY" /v UpdateChecksDisabled /f >/dev/null 2>&1
}

# A check the user asks for, as the main window's command sends it.
user_check() {
  probe post --class "$TRAY_CLASS" --title "$TRAY_TITLE" --msg "$UWM_CHECK_FOR_UPDATES" --wparam 1 >/dev/null
}

# The text of the next message box titled CAPTION, which is then answered with BUTTON ("no such
# box" and a failure when none came).
answer_box() {  # caption, button, timeout ms
  driver box --title "$1" --press "$2" --timeout "${3:-20000}"
}

# The text of the next message box titled CAPTION, left open.
box_text() {  # caption, timeout ms
  driver box --title "$1" --timeout "$2"
}

# Succeeds when no message box titled CAPTION shows within the time.
no_box() {  # caption, timeout ms
  ! driver box --title "$1" --timeout "$2" >/dev/null
}

requests() {  # server log: its GET lines
  grep -c '^GET ' "$1"
}

# Debug trace lines of the program (Wine 8 writes them to the run's output on its warn+seh channel).
traces() {  # run number
  grep -o 'OutputDebugStringA ".*"$' "$E2E_WORK/run$1.out" 2>/dev/null
}

# Starts the program in the background with its trace lines in the run's output.
q_start_traced() {  # args...
  WINEDEBUG=-all,err+virtual,warn+seh q_start "$@"
}

screenshot() {  # name
  import -window root "$E2E_WORK/$1.png" 2>/dev/null && log "screenshot $E2E_WORK/$1.png"
}
