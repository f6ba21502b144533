#!/usr/bin/env bash
# The installer as a pharmacy's administrator runs it, under Wine: built by
# scripts/package-windows, installed silently (/S /D=) for a pharmacy folder
# with Turkish letters; the programs two levels below it, aktarim.ini, the
# Start menu shortcut and the uninstaller registered; the installed
# aktarim-cli.exe --help runs; the installed window starts and proposes the
# pharmacy folder; installing again keeps a changed aktarim.ini; the silent
# uninstall removes what it installed and leaves what the pharmacy put there.
#
# Run by scripts/test-windows, which sets WINE, WINESERVER, WINEPREFIX, the
# locale and DISPLAY (a private X display).
set -euo pipefail
. "$(dirname "$0")/window_driver.sh"
cd "$(dirname "$0")/../.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
: "${WINE:?} ${WINEPREFIX:?} ${DISPLAY:?}"

AKTARIM_PACKAGE_NO_BUILD=1 scripts/package-windows
version=$(sed -n 's/^project(Aktarim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer=dist/Aktarim-Kurulum-$version.exe

pharmacy='C:\Kurulum Eczanesi Çığır'
pharmacy_unix="$WINEPREFIX/drive_c/Kurulum Eczanesi Çığır"
prog_unix="$pharmacy_unix/ARAÇ/AKTAR"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Aktarım.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Aktarim'
trap 'rm -rf "$pharmacy_unix" "$WINEPREFIX/drive_c/Aktarim-Kurulum.exe" "$WINEPREFIX/drive_c/Aktarim-Kurulum-Eski.exe"' EXIT
rm -rf "$pharmacy_unix"
mkdir -p "$pharmacy_unix"
cp "$installer" "$WINEPREFIX/drive_c/Aktarim-Kurulum.exe"
# As typed at a Windows prompt: /D= comes last and unquoted, spaces and all
# (a program started from Unix gets its arguments quoted one by one).
install() { "$WINE" cmd /c "C:\Aktarim-Kurulum.exe /S /D=$pharmacy"; }
# A closed port: opening the pharmacy's database must fail, with a box that
# shows the window read this EczConfig.ini.
printf '[ECZ_CONFIG]\r\nServerTip=2\r\nServerName=127.0.0.1/1\r\nDataDir=C:\\VERI\\\r\n' |
  iconv -f UTF-8 -t CP1254 >"$pharmacy_unix/EczConfig.ini"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "installer_test: $what: ok"
  else
    echo "installer_test: $what: FAILED" >&2
    failures=$((failures + 1))
  fi
}
has_text() { [[ "$1" == *"$2"* ]]; }

# On a Windows older than 10 (Wine told so for this installer's name alone,
# as winecfg's per-program setting does) the installer refuses before its
# first page and installs nothing: a silent one ends with
# ERROR_OLD_WIN_VERSION (1150, which a Unix exit status keeps as 126), an
# interactive one first says in Turkish what is needed (the box's text as
# Wine's msgbox channel records it).
old_name=Aktarim-Kurulum-Eski.exe
old_key="HKCU\\Software\\Wine\\AppDefaults\\$old_name"
cp "$installer" "$WINEPREFIX/drive_c/$old_name"
old_windows() { "$WINE" reg add "$old_key" /v Version /d "$1" /f >/dev/null 2>&1; }
# (a shortcut left by an earlier run that stopped half-way is no new one)
shortcut_state() { [ ! -e "$shortcut" ] || stat -c %Y "$shortcut"; }
shortcut_before=$(shortcut_state)
nothing_installed() {
  test ! -e "$prog_unix" -a ! -e "$WINEPREFIX/drive_c/ARAÇ" -a "$(shortcut_state)" = "$shortcut_before"
}
for winver in winxp64 vista win7 win2008r2 win8 win81; do
  old_windows "$winver"
  status=0
  "$WINE" cmd /c "C:\\$old_name /S /D=$pharmacy" || status=$?
  check "Windows $winver: the silent installer refuses with 1150 and installs nothing" \
    eval 'test "$status" -eq 126 && nothing_installed'
done
old_windows win7
box_log=$(mktemp)
WINEDEBUG=+msgbox "$WINE" "C:\\$old_name" 2>"$box_log" &
box_pid=$!
for _ in $(seq 150); do grep -q 'MSGBOX_OnInit' "$box_log" && break; sleep 0.2; done
# Wine writes the text as a C string, other letters as \XXXX.
box_text=$(grep -a -m1 'MSGBOX_OnInit' "$box_log" |
  perl -CO -ne 's/^.*?L"//; s/"\s*$//; s/\\([0-9a-f]{4})/chr(hex($1))/ge; s/\\r/\r/g; s/\\n/\n/g; print')
box_id=$(timeout 20 xdotool search --sync --onlyvisible --name 'Aktarım' 2>/dev/null | head -n1 || true)
if [ -n "$box_id" ]; then
  timeout 10 xdotool windowfocus --sync "$box_id" 2>/dev/null || true
  xdotool key Return 2>/dev/null || true
fi
for _ in $(seq 50); do kill -0 "$box_pid" 2>/dev/null || break; sleep 0.2; done
kill "$box_pid" 2>/dev/null || true
box_status=0
wait "$box_pid" || box_status=$?
check "Windows 7: the installer says in Turkish that it needs Windows 10 or later, 64-bit" \
  has_text "$box_text" 'Aktarım için Windows 10 ya da daha yeni bir 64 bit Windows (Windows 10, Windows 11) gerekir.'
check "Windows 7: the box's OK ends the installer with 1150, nothing installed" \
  eval 'test "$box_status" -eq 126 && nothing_installed'
[ -n "$box_text" ] || cat "$box_log" >&2
rm -f "$box_log" "$WINEPREFIX/drive_c/$old_name"
"$WINE" reg delete "$old_key" /f >/dev/null 2>&1 || true

install
check "the programs two levels below the pharmacy folder" \
  test -f "$prog_unix/Aktarim.exe" -a -f "$prog_unix/aktarim-cli.exe" -a -f "$prog_unix/aktarim.ini" -a -f "$prog_unix/Kaldır.exe"
check "Qt's Turkish translation beside the window program" test -f "$prog_unix/qtbase_tr.qm"
check "the settings file as built" cmp -s "$prog_unix/aktarim.ini" "$WIN_BUILD_DIR/bin/aktarim.ini"
check "no DATA.FDB shipped; Firebird's client with its engine in the kit's layout" \
  test ! -e "$prog_unix/DATA.FDB" -a ! -e "$prog_unix/gds32.dll" -a -f "$prog_unix/fbclient.dll" \
    -a -f "$prog_unix/plugins/engine12.dll" -a -f "$prog_unix/intl/fbintl.dll" -a -f "$prog_unix/firebird.msg"
check "the Start menu shortcut" test -f "$shortcut"
registry=$("$WINE" reg query "$key" 2>/dev/null | tr -d '\r' || true)
# (reg prints in the console's code page: only the ASCII parts are compared)
check "the uninstaller registered with Windows" has_text "$registry" 'AKTAR\Kald'
check "the silent uninstall registered with Windows" has_text "$registry" 'r.exe" /S'

set +e
help=$("$WINE" "C:\\Kurulum Eczanesi Çığır\\ARAÇ\\AKTAR\\aktarim-cli.exe" --help 2>&1)
status=$?
set -e
check "the installed aktarim-cli.exe --help" test "$status" -eq 0 -a -n "$(has_text "$help" 'Kullanım: aktarim-cli' && echo y)"

# The installed window, with the client installed beside it: it starts, and
# opening the proposed folder reads the pharmacy's EczConfig.ini (its closed
# port gives the connection box, answered at once).
window_log=$(mktemp)
window_start "C:\\Kurulum Eczanesi Çığır\\ARAÇ\\AKTAR\\Aktarim.exe" "$window_log"
if [ -n "$window_id" ]; then
  # The focus starts in the folder chooser; after its browse button comes the
  # button that opens the pharmacy's database.
  window_keys Tab Tab space
  window_wait_for 'Unable to complete network request' "$window_log"
fi
window_stop
window_said=$(cat "$window_log")
rm -f "$window_log"
check "the installed window starts" test -n "$window_id"
check "the window proposes the pharmacy folder and reads its EczConfig.ini" \
  has_text "$window_said" 'Unable to complete network request to host "127.0.0.1"'
has_text "$window_said" 'EczConfig.ini' && echo "$window_said" >&2

# Installing again keeps settings the pharmacy changed.
printf '; yerel ayar\r\n' >>"$prog_unix/aktarim.ini"
cp "$prog_unix/aktarim.ini" "$prog_unix/aktarim.ini.before"
install
check "a changed aktarim.ini kept on reinstall" cmp -s "$prog_unix/aktarim.ini" "$prog_unix/aktarim.ini.before"
rm -f "$prog_unix/aktarim.ini.before"

# The uninstaller copies itself away and returns at once: wait for its work.
uninstall() {
  "$WINE" "C:\\Kurulum Eczanesi Çığır\\ARAÇ\\AKTAR\\Kaldır.exe" /S
  for _ in $(seq 150); do [ ! -e "$prog_unix/Kaldır.exe" ] && break; sleep 0.2; done
  sleep 1
}
# The pharmacy's own file beside the programs, and its changed settings, stay.
touch "$prog_unix/DATA.FDB"
uninstall
check "uninstall: programs, engine, uninstaller and shortcut removed" \
  test ! -e "$prog_unix/Aktarim.exe" -a ! -e "$prog_unix/aktarim-cli.exe" -a ! -e "$prog_unix/Kaldır.exe" -a ! -e "$prog_unix/qtbase_tr.qm" -a ! -e "$shortcut" \
    -a ! -e "$prog_unix/fbclient.dll" -a ! -e "$prog_unix/plugins" -a ! -e "$prog_unix/intl" -a ! -e "$prog_unix/firebird.msg" \
    -a -z "$(find "$prog_unix" -maxdepth 1 -iname 'icu*')"
check "uninstall: the pharmacy's DATA.FDB and changed aktarim.ini stay" \
  test -f "$prog_unix/DATA.FDB" -a -f "$prog_unix/aktarim.ini"
registry=$("$WINE" reg query "$key" 2>&1 | tr -d '\r' || true)
check "uninstall: the registration removed" test -z "$(has_text "$registry" 'UninstallString' && echo y)"

# A fresh install and uninstall leave nothing behind.
rm -rf "$pharmacy_unix/ARAÇ"
install
uninstall
check "install then uninstall leaves the pharmacy folder as it was" \
  test ! -e "$pharmacy_unix/ARAÇ" -a -f "$pharmacy_unix/EczConfig.ini"

[ "$failures" -eq 0 ]
