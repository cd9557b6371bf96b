# Shared by scripts/test and scripts/run: packages, a headless X display, and Wine prefixes.
# shellcheck shell=bash

QUENMARL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are missing; `apt-get update` runs once, and only when needed.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null || return 1
}

BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools nsis)
# wine64-preloader is only suggested by wine64, but without it Wine now and then fails to start a
# process: when the kernel places the loader's heap over the shared user data's fixed address, the
# start ends at once with "failed to map the shared user data" (about 1 start in 5000 under load).
WINE_PACKAGES=(wine64 wine64-preloader fonts-wine xvfb xauth xdotool imagemagick x11-utils osslsigncode openssl)
WINE_PRELOADER=/usr/lib/wine/wine64-preloader

# Fails, saying why, when Wine would start without its preloader.
check_wine_preloader() {
  [ -x "$WINE_PRELOADER" ] && return 0
  echo "$WINE_PRELOADER is missing: install the package wine64-preloader" >&2
  return 1
}
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The collectors that the end-to-end tests read the metrics file with (promtool comes with prometheus).
E2E_PACKAGES=(prometheus prometheus-node-exporter)

# Starts Xvfb on a free display and exports DISPLAY; XVFB_PID is set for stop_xvfb.
start_xvfb() {
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      if [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=":$n"; return 0; fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "no free X display" >&2
  return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}

# Exports the Wine environment for a prefix and creates the prefix once (quiet, Windows 10, no audio,
# no X input method). Wine's messages are off but for its fatal start errors (err:virtual), so that a
# process that could not start says why.
use_wine_prefix() {
  WINEPREFIX=$(realpath -m "$1")  # Wine takes absolute paths only
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES="winemenubuilder.exe=d"
  case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH=/usr/lib/wine:$PATH ;; esac
  [ -f "$WINEPREFIX/.quenmarl-ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  wine64 wineboot -i >/dev/null 2>&1
  wineserver -w
  wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # No X input method: with it, a program whose second GUI thread (a dialog thread, the update
  # download's error box) ends was seen to die now and then with Xlib's "BadMatch ... X_CreateGC"
  # (exit code 1) on that thread's X connection. Nothing here types through an input method.
  wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v UseXIM /d N /f >/dev/null 2>&1
  wine64 reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
  wine64 winecfg /v win10 >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quenmarl-ready"
}

# Keeps one wineserver for a whole run and starts Wine's background services with their output
# detached: services started by a test would inherit its output pipe and hold up the test runner.
start_wine_services() {
  wineserver -p
  wine64 cmd /c exit >/dev/null 2>&1 </dev/null
}

stop_wine() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  return 0
}

# quenmarl.exe always runs in the desktop "quenmarl" of the current prefix, as
# `wine64 explorer /desktop=quenmarl,1024x768 quenmarl.exe` would start it; because it is the
# prefix's setting for the program, later runs (-terminate included) reach the same desktop, find the
# running instance there and return the program's exit code. Other programs named (such as a tool
# that works the program's windows) run in the same desktop, where they can see its windows.
use_quenmarl_desktop() {  # [other.exe...]
  local exe
  for exe in quenmarl.exe "$@"; do
    wine64 reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe\\Explorer" /v Desktop /d quenmarl /f >/dev/null 2>&1
  done
  wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v quenmarl /d 1024x768 /f >/dev/null 2>&1
  wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops\quenmarl' /v EnableShell /t REG_DWORD /d 1 /f >/dev/null 2>&1
}

# Writes the demonstration rules.json as the program writes it (UTF-8 with a byte-order mark, CR LF):
# a rule that every multi-threaded Wine process breaks ("*" with more than 3 threads; balloon and
# log line; 60 s cooldown), then the rule objects of EXTRA (JSON text, each object after a comma).
write_demo_rules() {  # path [extra]
  {
    printf '\xef\xbb\xbf'
    sed 's/$/\r/' <<EOF
{
  "rules": [
    {
      "processPattern": "*",
      "enabled": true,
      "maxHandles": 0,
      "maxWorkingSetMB": 0.0,
      "maxPrivateBytesMB": 0.0,
      "maxCPUPercent": 0.0,
      "maxThreads": 3,
      "maxGDIObjects": 0,
      "maxUSERObjects": 0,
      "alertActions": 3,
      "cooldownSeconds": 60
    }${2:-}
  ]
}
EOF
  } >"$1"
}

# Configures and builds one build folder: RelWithDebInfo unless the arguments name another
# CMAKE_BUILD_TYPE. QUENMARL_CMAKE_ARGS adds options to every configure (scripts/test makes warnings
# fatal with it). The configure runs on every call, which is quick once the folder exists.
cmake_build() {
  local dir=$1; shift
  # shellcheck disable=SC2086
  cmake -S "$QUENMARL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUENMARL_CMAKE_ARGS:-} "$@" \
    >/dev/null || return 1
  cmake --build "$dir" -j "$(nproc)"
}

WINDOWS_TOOLCHAIN="$QUENMARL_ROOT/cmake/mingw-w64.cmake"

# build/win: the program and the Windows tests with debug information, for the tests.
build_windows() {
  cmake_build "$QUENMARL_ROOT/build/win" -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN"
}

# build/win-release: the Release program that users install, stripped, with quenmarl.debug beside it.
build_windows_release() {
  cmake_build "$QUENMARL_ROOT/build/win-release" -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release
}

# build/win/quenmarlsetup.exe: the installer that build/win-release makes around its Release program
# (installer/CMakeLists.txt), copied to where users of the build look for it. Fails without NSIS.
package_installer() {
  local made=$QUENMARL_ROOT/build/win-release/installer/quenmarlsetup.exe
  [ -f "$made" ] || { echo "no $made: is makensis (package nsis) installed?" >&2; return 1; }
  mkdir -p "$QUENMARL_ROOT/build/win"
  cp "$made" "$QUENMARL_ROOT/build/win/quenmarlsetup.exe"
  echo "build/win/quenmarlsetup.exe: $(stat -c %s "$QUENMARL_ROOT/build/win/quenmarlsetup.exe") bytes"
}
