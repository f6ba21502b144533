#!/usr/bin/env bash
# The Windows console program against a real database: aktarim-cli.exe, with
# the Firebird client built for Windows beside it, under Wine, opens a
# pharmacy's database through the private server on 127.0.0.1 (ServerTip=2),
# from a program folder with Turkish letters, with EczConfig.ini in the ANSI
# code page and a DataDir with Turkish letters (the name goes UTF-8 ->
# code page 1254 in the program, and back in the client). A wrong password
# and a dead port give the connection box with the client's reason.
#
# Run by scripts/test-windows, which sets WINE, WINEPREFIX and the locale. It
# needs the Linux build's make-sample (scripts/build) for the pharmacy.
set -euo pipefail
. "$(dirname "$0")/window_driver.sh"
cd "$(dirname "$0")/../.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
: "${WINE:?} ${WINEPREFIX:?}"

fbclient=$(scripts/build-windows-deps --prefix engine)/fbclient.dll
[ -f "$fbclient" ] || { echo "server_test: no Firebird client for Windows at $fbclient" >&2; exit 1; }
[ -x build/bin/make-sample ] || BUILD_DIR=build scripts/build >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/aktarim-winserver.XXXXXX")
state=$work/server.state
root_unix="$WINEPREFIX/drive_c/Eczacı Öğüş"
trap 'scripts/test-server stop "$state" >/dev/null 2>&1 || true; rm -rf "$work" "$root_unix"' EXIT

# Made under a plain name (the Linux tools take paths in their locale's
# character set), then given Turkish letters.
data="$work/Eczane Verisi Çğİış"
build/bin/make-sample --scale 0.002 --force "$work/sample" >/dev/null
scripts/test-server start "$state" "$WIN_BUILD_DIR/bin" >/dev/null
# shellcheck disable=SC1090
. "$state"
# A user whose password holds Turkish letters (as the server keeps
# them: UTF-8). isql reads its switches by the locale's letter case, where
# a Turkish "-i" is no "-I": it runs in the C locale. It speaks UTF8 to the
# server: in the connection character set NONE the password's letters are
# not kept as UTF-8 and no client, Linux's included, can log in with them.
sysdba_password=$(awk -F= 'tolower($1) == "password" { sub(/\r$/, "", $2); print $2; exit }' "$WIN_BUILD_DIR/bin/aktarim.ini")
printf "CREATE USER ECZACI PASSWORD 'Şifre-ğüı';\nGRANT CREATE DATABASE TO USER ECZACI;\nCOMMIT;\n" >"$work/user.sql"
LC_ALL=C.UTF-8 isql-fb -q -ch UTF8 -user SYSDBA -password "$sysdba_password" -i "$work/user.sql" \
  "127.0.0.1/$AKTARIM_SERVER_PORT:$work/sample/ECZANE.FDB" >/dev/null
# The pharmacy's database is that user's (restored by it): the program sets
# the sweep interval on attaching, which only the owner or SYSDBA may.
LC_ALL=C.UTF-8 gbak -b -user SYSDBA -password "$sysdba_password" \
  "127.0.0.1/$AKTARIM_SERVER_PORT:$work/sample/ECZANE.FDB" "$work/eczane.fbk"
LC_ALL=C.UTF-8 gbak -c -user ECZACI -password 'Şifre-ğüı' \
  "$work/eczane.fbk" "127.0.0.1/$AKTARIM_SERVER_PORT:$work/sample/ECZANE-ECZACI.FDB"
mv -f "$work/sample/ECZANE-ECZACI.FDB" "$work/sample/ECZANE.FDB"
mv "$work/sample" "$data"

prog_unix="$root_unix/ARAÇ/AKTAR"
prog='C:\Eczacı Öğüş\ARAÇ\AKTAR\'
mkdir -p "$prog_unix"
cp "$WIN_BUILD_DIR/bin/aktarim-cli.exe" "$WIN_BUILD_DIR/bin/aktarim.ini" "$fbclient" "$prog_unix/"

# EczConfig.ini as the pharmacy program writes it: code page 1254, CR LF.
write_config() {
  printf '[ECZ_CONFIG]\r\nServerTip=2\r\nServerName=127.0.0.1/%s\r\nDataDir=%s/\r\n' "$1" "$data" |
    iconv -f UTF-8 -t CP1254 >"$root_unix/EczConfig.ini"
}

failures=0
# expect NAME STATUS TEXT... : aktarim-cli.exe's exit status and what its
# standard error holds.
expect() {
  local name=$1 want=$2 status out
  shift 2
  set +e
  out=$("$WINE" "${prog}aktarim-cli.exe" 2>&1 >/dev/null)
  status=$?
  set -e
  local ok=1 t
  [ "$status" -eq "$want" ] || ok=""
  for t in "$@"; do
    case $t in
      !*) [[ "$out" != *"${t#!}"* ]] || ok="" ;;
      *) [[ "$out" == *"$t"* ]] || ok="" ;;
    esac
  done
  if [ -n "$ok" ]; then
    echo "server_test: $name: ok"
  else
    echo "server_test: $name: FAILED (exit status $status, expected $want); it said:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  fi
}

write_config "$AKTARIM_SERVER_PORT"
# The target opens (no connection box); the run stops at the source, which
# must lie beside the program.
expect "opens the pharmacy's database through the server" 2 \
  "DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır" '!Database Bağlantısı Sağlanamadı'

AKTARIM_DB_PASSWORD=yanlış-parola expect "wrong password" 2 \
  "Database Bağlantısı Sağlanamadı" "Your user name and password are not defined" '!yanlış-parola'

# The window too: "Database Aç" opens the proposed pharmacy through the server
# (no box), then the transfer stops at the missing source (its box, answered
# at once, on standard error).
if [ -n "${DISPLAY:-}" ] && [ -f "$WIN_BUILD_DIR/bin/Aktarim.exe" ]; then
  cp "$WIN_BUILD_DIR/bin/Aktarim.exe" "$prog_unix/"
  log=$work/window.log
  window_start "${prog}Aktarim.exe" "$log"
  if [ -n "$window_id" ]; then
    # From the folder chooser past its browse button to "Database Aç", then on
    # to the transfer button.
    window_keys Tab Tab space
    sleep 2
    window_keys Tab space
    window_wait_for 'DATA.FDB' "$log"
  fi
  window_stop
  said=$(cat "$log")
  if [ -n "$window_id" ] && [[ "$said" == *"DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır"* ]] &&
     [[ "$said" != *"Database Bağlantısı Sağlanamadı"* ]]; then
    echo "server_test: the window opens the pharmacy's database through the server: ok"
  else
    echo "server_test: the window opens the pharmacy's database through the server: FAILED (window ${window_id:-not found}); it said:" >&2
    echo "$said" >&2
    failures=$((failures + 1))
  fi
fi

# The login with Turkish letters reaches the server as the server has it
# only when the program hands the client its code page (1254).
AKTARIM_DB_USER=ECZACI AKTARIM_DB_PASSWORD=Şifre-ğüı expect "a login with Turkish letters" 2 \
  "DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır" '!Database Bağlantısı Sağlanamadı' '!Şifre-ğüı'

# A port nobody listens on: the server's own, once it has stopped.
scripts/test-server stop "$state" >/dev/null
expect "dead port" 2 \
  "Database Bağlantısı Sağlanamadı" "Unable to complete network request to host \"127.0.0.1\""

[ "$failures" -eq 0 ]
