#!/usr/bin/env bash
# A whole transfer on Windows, by the installed program, under Wine: the
# installer installs silently into C:\Eczane Programı\ARAÇ\AKTAR, where a
# pharmacy made by the Linux make-sample lies in C:\Eczane Programı\ and
# DATA.FDB beside the programs. The installed aktarim-cli.exe, with no
# arguments, runs the transfer in the default mode and in one transaction,
# the target a local file (the engine installed with the program, no server)
# and through the Linux private server; the installed window's run is pressed
# as a user would. Each time every table and generator of the target equals
# what the Linux program gives on a copy of the same pharmacy, and the exit
# status, the boxes and the summary agree.
#
# Run by scripts/test-windows after installer_test.sh (whose installer it
# takes), with WINE, WINESERVER, WINEPREFIX, the locale and DISPLAY set. It
# needs the Linux build (scripts/build) for make-sample and aktarim-cli.
set -euo pipefail
. "$(dirname "$0")/window_driver.sh"
cd "$(dirname "$0")/../.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
: "${WINE:?} ${WINEPREFIX:?}"
[ -x build/bin/make-sample ] && [ -x build/bin/aktarim-cli ] || BUILD_DIR=build scripts/build >/dev/null

version=$(sed -n 's/^project(Aktarim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer=dist/Aktarim-Kurulum-$version.exe
[ -f "$installer" ] || AKTARIM_PACKAGE_NO_BUILD=1 scripts/package-windows >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/aktarim-wintransfer.XXXXXX")
state=$work/server.state
pharmacy='C:\Eczane Programı'
pharmacy_unix="$WINEPREFIX/drive_c/Eczane Programı"
prog_unix="$pharmacy_unix/ARAÇ/AKTAR"
cli="$pharmacy\\ARAÇ\\AKTAR\\aktarim-cli.exe"
cleanup() {
  scripts/test-server stop "$state" >/dev/null 2>&1 || true
  rm -rf "$work" "$pharmacy_unix" "$WINEPREFIX/drive_c/Aktarim-Kurulum.exe"
}
trap cleanup EXIT
# The Linux tools' embedded engine keeps its locks here. Only theirs: Wine
# hands the environment on, and the Windows engine would take this Unix path
# for its own lock folder.
lock=$work/lock
mkdir -p "$lock"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "transfer_test: $what: ok"
  else
    echo "transfer_test: $what: FAILED" >&2
    failures=$((failures + 1))
  fi
}

# ---------------------------------------------------------------- pharmacy
# Small, and the same for every run: each run starts from fresh copies.
FIREBIRD_LOCK=$lock build/bin/make-sample --scale 0.003 --seed 24 --force "$work/sample" >/dev/null

# Every user table ordered by all its columns that can be ordered (blobs in
# full), then every generator's value: what a transfer leaves behind.
dump() {  # DATABASE [isql's login...]
  local db=$1 t g positions
  shift
  local login=("$@")
  run_isql() { FIREBIRD_LOCK=$lock LC_ALL=C.UTF-8 isql-fb -q -ch WIN1254 -user SYSDBA "${login[@]}" "$db" 2>&1 | iconv -f CP1254 -t UTF-8; }
  for t in $(echo "SET HEADING OFF; SELECT TRIM(RDB\$RELATION_NAME) FROM RDB\$RELATIONS
                   WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 AND RDB\$VIEW_BLR IS NULL ORDER BY 1;" | run_isql); do
    # The select list's positions of the columns that are no blobs.
    positions=$(echo "SET HEADING OFF; SELECT F.RDB\$FIELD_TYPE FROM RDB\$RELATION_FIELDS R
                      JOIN RDB\$FIELDS F ON F.RDB\$FIELD_NAME = R.RDB\$FIELD_SOURCE
                      WHERE R.RDB\$RELATION_NAME = '$t' ORDER BY R.RDB\$FIELD_POSITION;" | run_isql |
                awk 'NF { n++; if ($1 != 261) list = list (list ? ", " : "") n } END { print list }')
    echo "== $t"
    echo "SET BLOB ALL; SET COUNT ON; SELECT * FROM $t ORDER BY $positions;" | run_isql
  done
  echo "== generators"
  for g in $(echo "SET HEADING OFF; SELECT TRIM(RDB\$GENERATOR_NAME) FROM RDB\$GENERATORS
                   WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 ORDER BY 1;" | run_isql); do
    echo "$g $(echo "SET HEADING OFF; SELECT GEN_ID($g, 0) FROM RDB\$DATABASE;" | run_isql | tr -d ' \n')"
  done
}

# What a run said, without its durations (the summary's last column, and
# the time taken and left on a progress line) and the name of the database
# it opened (each system names it its own way).
plain() {
  sed -E -e 's/^(\[[0-9]\/[0-9]\] .*\(%[0-9]+\)) .*$/\1 …/' -e 's/[0-9]+\.[0-9] sn$/… sn/' \
    -e 's/^Eczane veritabanı: .*$/Eczane veritabanı: …/'
}

# EczConfig.ini as the pharmacy program writes it: code page 1254, CR LF.
write_config() {  # FOLDER SERVER_TIP SERVER_NAME DATA_DIR
  printf '[ECZ_CONFIG]\r\nServerTip=%s\r\nServerName=%s\r\nDataDir=%s\r\n' "$2" "$3" "$4" |
    iconv -f UTF-8 -t CP1254 >"$1/EczConfig.ini"
}

# ----------------------------------------------------- the Linux program's
# result on a copy of the same pharmacy, in each mode.
linux_run() {  # MODE (default | single)
  local dir=$work/linux-$1 status=0
  mkdir -p "$dir"
  cp "$work/sample/ECZANE.FDB" "$work/sample/DATA.FDB" "$dir/"
  write_config "$dir" 1 "" "$dir/"
  FIREBIRD_LOCK=$lock AKTARIM_SINGLE_TRANSACTION=$([ "$1" = single ] && echo 1 || echo 0) \
    build/bin/aktarim-cli --program-folder "$dir/" --data "$dir/DATA.FDB" >"$dir/out" 2>"$dir/err" || status=$?
  echo "$status" >"$dir/status"
  dump "$dir/ECZANE.FDB" >"$dir/tables"
}
linux_run default
linux_run single
check "the Linux program's runs transfer something, and read back" \
  test "$(cat "$work/linux-default/status")" -eq 0 -a "$(grep -c '^Toplam' "$work/linux-default/out")" -eq 1 \
    -a -z "$(grep -e 'Statement failed' -e '^Records affected: 0' "$work/linux-default/tables" || true)"

# -------------------------------------------------------------- installing
rm -rf "$pharmacy_unix"
mkdir -p "$pharmacy_unix"
write_config "$pharmacy_unix" 1 "" "$pharmacy\\VERİ\\"
cp "$installer" "$WINEPREFIX/drive_c/Aktarim-Kurulum.exe"
"$WINE" cmd /c "C:\Aktarim-Kurulum.exe /S /D=$pharmacy"
check "the engine installed beside the programs" \
  test -f "$prog_unix/aktarim-cli.exe" -a -f "$prog_unix/fbclient.dll" -a -f "$prog_unix/plugins/engine12.dll" \
    -a -f "$prog_unix/intl/fbintl.dll" -a -f "$prog_unix/intl/fbintl.conf" -a -f "$prog_unix/firebird.msg"
check "ICU installed beside the programs" \
  test -n "$(find "$prog_unix" -maxdepth 1 -name 'icuuc*.dll')" -a -n "$(find "$prog_unix" -maxdepth 1 -name 'icudt*.dat')"

# ----------------------------------------------------------------- the runs
# compare NAME MODE DIR STATUS OUT ERR ECZANE.FDB [isql's login...]: against
# the Linux run.
compare() {
  local name=$1 linux=$work/linux-$2 dir=$3
  dump "${@:7}" >"$dir/tables"
  check "$name: exit status $4 as on Linux" test "$4" -eq "$(cat "$linux/status")"
  check "$name: the summary as on Linux" cmp -s <(plain <"$5") <(plain <"$linux/out")
  check "$name: the boxes and ending as on Linux" cmp -s "$6" "$linux/err"
  check "$name: every table and generator as on Linux" cmp -s "$dir/tables" "$linux/tables"
  if ! cmp -s "$dir/tables" "$linux/tables" || ! cmp -s "$6" "$linux/err" || ! cmp -s <(plain <"$5") <(plain <"$linux/out"); then
    diff <(plain <"$linux/out"; cat "$linux/err") <(plain <"$5"; cat "$6") >&2 || true
    diff "$linux/tables" "$dir/tables" | head -n 20 >&2 || true
    [ ! -f "$prog_unix/firebird.log" ] || tail -n 20 "$prog_unix/firebird.log" >&2
  fi
}

# The pharmacy's files as the runs find them: fresh copies.
fresh() {  # TARGET_FOLDER
  rm -f "$prog_unix/DATA.FDB"
  mkdir -p "$1"
  cp "$work/sample/DATA.FDB" "$prog_unix/DATA.FDB"
  cp "$work/sample/ECZANE.FDB" "$1/ECZANE.FDB"
}

windows_run() {  # NAME MODE TARGET_FOLDER(Unix)
  local dir=$work/run-$1 status=0
  mkdir -p "$dir"
  AKTARIM_SINGLE_TRANSACTION=$([ "$2" = single ] && echo 1 || echo 0) \
    "$WINE" "$cli" >"$dir/out" 2>"$dir/err" || status=$?
  # Wine's console gives lines ending in CR LF.
  sed -i 's/\r$//' "$dir/out" "$dir/err"
  compare "$1, the target a local file" "$2" "$dir" "$status" "$dir/out" "$dir/err" "$3/ECZANE.FDB"
}

local_target="$pharmacy_unix/VERİ"
for mode in default single; do
  fresh "$local_target"
  start=$(date +%s)
  windows_run "local-$mode" "$mode" "$local_target"
  echo "transfer_test: $mode mode, local target: $(( $(date +%s) - start )) s"
done

# ------------------------------------------------- on an older processor
# A pharmacy's old counter PC: Wine inside qemu's emulation of a Core 2 Duo
# (SSSE3, no SSE4.1, SSE4.2 or POPCNT), which ends a program at the first
# instruction that processor lacks. Wine runs its loader again at start:
# WINELOADERNOEXEC keeps it in the emulated process (a new process would run
# natively). Wine's debugger is kept out: started for a crash there, it
# waits on the emulated process for ever. First the emulation's own proof: a
# program with one POPCNT, or one SSE4.1 instruction, ends there with an
# illegal instruction at that very address; without them it runs.
core2_wine=$WINE
[ "$(head -c 4 "$core2_wine" | od -An -c | tr -d ' ')" = '177ELF' ] || core2_wine=/usr/lib/wine/wine64
core2() {
  WINELOADERNOEXEC=1 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d" \
    qemu-x86_64 -cpu core2duo "$core2_wine" "$@"
}
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/probe.exe" tests/windows/core2_probe.c
probe_said=$(core2 "$work/probe.exe" 2>&1 | tr -d '\r') || true
check "on a Core 2: a program within the baseline runs" test "$probe_said" = "8 2"
for flag in -mpopcnt -msse4.1; do
  x86_64-w64-mingw32-gcc-posix -O2 "$flag" -o "$work/probe$flag.exe" tests/windows/core2_probe.c
  at=$(scripts/windows/past-baseline "$work/probe$flag.exe" | cut -f2 | head -n1)
  probe_status=0
  probe_said=$(core2 "$work/probe$flag.exe" 2>&1 </dev/null) || probe_status=$?
  check "on a Core 2: a program built with $flag ends at its instruction 0x$at" \
    test -n "$at" -a "$probe_status" -ne 0 -a -n "$(grep -i "illegal instruction at address 0*$at " <<<"$probe_said" || true)"
done

fresh "$local_target"
dir=$work/run-core2
mkdir -p "$dir"
status=0
start=$(date +%s)
AKTARIM_SINGLE_TRANSACTION=0 core2 "$cli" >"$dir/out" 2>"$dir/err" || status=$?
echo "transfer_test: default mode, local target, on a Core 2: $(( $(date +%s) - start )) s"
sed -i 's/\r$//' "$dir/out" "$dir/err"
compare "on a Core 2, the target a local file" default "$dir" "$status" "$dir/out" "$dir/err" "$local_target/ECZANE.FDB"

# The window program's start there: Qt's code past that processor is reached
# only after Qt asked the processor.
if [ -n "${DISPLAY:-}" ] && [ -f "$prog_unix/Aktarim.exe" ]; then
  log=$work/core2-window.log
  native_wine=$WINE
  WINE=core2
  start=$(date +%s)
  WINDOW_WAIT=240 window_start "$pharmacy\\ARAÇ\\AKTAR\\Aktarim.exe" "$log"
  shown=$(( $(date +%s) - start ))
  # Drawn and still running a while later.
  sleep 5
  alive=""
  [ -z "$window_id" ] || ! kill -0 "$window_pid" 2>/dev/null || alive=1
  WINE=$native_wine
  window_stop
  echo "transfer_test: the window on a Core 2: shown after $shown s"
  check "on a Core 2: the installed window starts and keeps running" \
    test -n "$alive" -a -z "$(grep -i -e 'illegal instruction' -e 'Unhandled' "$log" || true)"
  [ -n "$alive" ] || cat "$log" >&2
fi

# Through the Linux private server (ServerTip=2): the server opens its own
# copy by its Unix path, a folder of its own for each run.
scripts/test-server start "$state" "$WIN_BUILD_DIR/bin" >/dev/null
# shellcheck disable=SC1090
. "$state"
sysdba_password=$(awk -F= 'tolower($1) == "password" { sub(/\r$/, "", $2); print $2; exit }' "$WIN_BUILD_DIR/bin/aktarim.ini")
for mode in default single; do
  server_data=$work/server-$mode
  write_config "$pharmacy_unix" 2 "127.0.0.1/$AKTARIM_SERVER_PORT" "$server_data/"
  fresh "$server_data"
  dir=$work/run-server-$mode
  mkdir -p "$dir"
  status=0
  AKTARIM_SINGLE_TRANSACTION=$([ "$mode" = single ] && echo 1 || echo 0) \
    "$WINE" "$cli" >"$dir/out" 2>"$dir/err" || status=$?
  sed -i 's/\r$//' "$dir/out" "$dir/err"
  # Read back through the server, which holds the file.
  compare "$mode mode, through the server" "$mode" "$dir" "$status" "$dir/out" "$dir/err" \
    "127.0.0.1/$AKTARIM_SERVER_PORT:$server_data/ECZANE.FDB" -password "$sysdba_password"
done
scripts/test-server stop "$state" >/dev/null

# ------------------------------------------------------------- the window
# Pressed as a user would: "Database Aç" on the proposed pharmacy folder, then
# the transfer; every box answered at once and written to standard error.
if [ -n "${DISPLAY:-}" ] && [ -f "$prog_unix/Aktarim.exe" ]; then
  write_config "$pharmacy_unix" 1 "" "$pharmacy\\VERİ\\"
  fresh "$local_target"
  log=$work/window.log
  window_start "$pharmacy\\ARAÇ\\AKTAR\\Aktarim.exe" "$log"
  if [ -n "$window_id" ]; then
    # From the folder chooser past its browse button to "Database Aç", then on
    # to the transfer button.
    window_keys Tab Tab space
    sleep 3
    window_keys Tab space
    for _ in $(seq 300); do grep -q 'İşlem Tamam' "$log" && break; sleep 0.2; done
    # Closed as a user closes it: the database let go before the read-back.
    xdotool windowclose "$window_id" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.2; done
  fi
  window_stop
  said=$(tr -d '\r' <"$log")
  dump "$local_target/ECZANE.FDB" >"$work/window.tables"
  window_ok=""
  if [ -n "$window_id" ] && grep -qF 'İşlem Tamam' "$log" && ! grep -qF -e 'Dikkat' -e 'Hata' "$log"; then
    window_ok=1
  fi
  check "the installed window's run pressed under Wine ends with \"İşlem Tamam\" and no other box" \
    test -n "$window_ok"
  check "the window's run: every table and generator as on Linux" \
    cmp -s "$work/window.tables" "$work/linux-default/tables"
  cmp -s "$work/window.tables" "$work/linux-default/tables" || { echo "$said" >&2; diff "$work/linux-default/tables" "$work/window.tables" | head -n 20 >&2; }
fi

# ----------------------------------------------- a file the engine holds
# While one program's engine holds the pharmacy's file, another program's
# engine cannot take it: the connection box with the engine's reason, exit
# status 2, and the file as it was. (Firebird's Super mode opens a file for
# itself alone, as a server does: see docs/windows.md.)
if [ -n "${DISPLAY:-}" ] && [ -f "$prog_unix/Aktarim.exe" ]; then
  fresh "$local_target"
  dump "$local_target/ECZANE.FDB" >"$work/held.before"
  log=$work/held.log
  window_start "$pharmacy\\ARAÇ\\AKTAR\\Aktarim.exe" "$log"
  if [ -n "$window_id" ]; then
    window_keys Tab Tab space  # "Database Aç": the window's engine holds ECZANE.FDB
    sleep 3
  fi
  status=0
  "$WINE" "$cli" >"$work/held.out" 2>"$work/held.err" || status=$?
  window_stop
  held_ok=""
  if [ -n "$window_id" ] && [ "$status" -eq 2 ] && grep -qF 'Database Bağlantısı Sağlanamadı' "$work/held.err"; then
    held_ok=1
  fi
  check "a file another program's engine holds: exit status 2 and the connection box" test -n "$held_ok"
  dump "$local_target/ECZANE.FDB" >"$work/held.after"
  check "a file another program's engine holds: left as it was" cmp -s "$work/held.before" "$work/held.after"
  [ "$status" -eq 2 ] || cat "$work/held.err" >&2
fi

# ---------------------------------------------------------------- removing
"$WINE" "$pharmacy\\ARAÇ\\AKTAR\\Kaldır.exe" /S
for _ in $(seq 150); do [ ! -e "$prog_unix/Kaldır.exe" ] && break; sleep 0.2; done
sleep 1
check "uninstall removes the engine and ICU, the pharmacy's DATA.FDB stays" \
  test ! -e "$prog_unix/fbclient.dll" -a ! -e "$prog_unix/plugins" -a ! -e "$prog_unix/intl" \
    -a -z "$(find "$prog_unix" -maxdepth 1 -iname 'icu*')" -a ! -e "$prog_unix/firebird.msg" -a -f "$prog_unix/DATA.FDB"

[ "$failures" -eq 0 ]
