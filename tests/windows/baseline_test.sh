#!/usr/bin/env bash
# Every executable and DLL the installer ships, disassembled: none may hold an
# instruction past the x86-64 baseline (SSE4.1, SSE4.2, POPCNT: see
# scripts/windows/past-baseline) where nothing asks the processor first. A
# pharmacy's old counter PC (Core 2 of the first generation, Athlon II,
# Phenom II) would end the program at the first one, in the middle of a run.
#
# Asked first, and so allowed:
#   Aktarim.exe  Qt 6, linked in statically, has SSE4 and AVX code only in
#                the variants of its functions it builds per processor and
#                reaches only through qCpuHasFeature: named so by Qt (*_sse4,
#                *_avx2, *_avx256, the AES hash aeshash*, the F16C
#                conversions qFloat*Float16_fast). Judged on the build's own
#                Aktarim.exe, which still has the symbols (the shipped one is
#                that file stripped); the window's start on an emulated Core 2
#                (transfer_test.sh) shows it too.
#   Firebird's fbclient.dll, plugins\engine12.dll, intl\fbintl.dll: crc32
#                alone, in Firebird's CRC32C hash, which Hash.cpp calls only
#                after asking the processor for SSE4.2. scripts/
#                build-windows-deps checks that by the symbols before
#                stripping; here, in the shipped files: crc32 and nothing
#                else, all of it within one small function.
# Everything else (aktarim-cli.exe, ICU, the installer and its uninstaller):
# none at all.
#
# Run by scripts/test-windows after installer_test.sh (which stages the
# installer's files in $WIN_BUILD_DIR/package).
set -euo pipefail
cd "$(dirname "$0")/../.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
stage=$WIN_BUILD_DIR/package
version=$(sed -n 's/^project(Aktarim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer=dist/Aktarim-Kurulum-$version.exe
[ -f "$stage/Aktarim.exe" ] && [ -f "$installer" ] || AKTARIM_PACKAGE_NO_BUILD=1 scripts/package-windows >/dev/null

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "baseline_test: $what: ok"
  else
    echo "baseline_test: $what: FAILED" >&2
    failures=$((failures + 1))
  fi
}

# Qt's functions built for a processor that has more than the baseline.
qt_variants='sse4|avx|aeshash|Float16_fast'
# The span of addresses a run of crc32 may cover: Firebird's CRC32C is about
# 150 bytes.
crc32c_span=512

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
files+=("$installer")
check "the staged files hold the programs, the engine and ICU" \
  test "${#files[@]}" -ge 8 -a -f "$stage/aktarim-cli.exe" -a -f "$stage/plugins/engine12.dll" -a -f "$stage/intl/fbintl.dll"

for f in "${files[@]}"; do
  name=${f#"$stage"/}
  [ "$name" != Aktarim.exe ] || f=$WIN_BUILD_DIR/bin/Aktarim.exe
  found=$(scripts/windows/past-baseline "$f")
  count=$(printf '%s' "$found" | grep -c . || true)
  echo "baseline_test: $name: $count instructions past the x86-64 baseline$( [ "$count" -eq 0 ] ||
    printf ' (%s)' "$(printf '%s\n' "$found" | cut -f3 | sort | uniq -c | sort -rn |
      awk 'NR <= 6 { printf "%s%s %s", sep, $1, $2; sep = ", " } NR == 7 { printf ", …" }')")"
  case $name in
    Aktarim.exe)
      outside=$(printf '%s\n' "$found" | awk -F'\t' -v variants="$qt_variants" 'NF && $4 !~ variants')
      check "$name: past the baseline only in Qt's variants for such processors" test -z "$outside"
      [ -z "$outside" ] || head -n 5 <<<"$outside" >&2
      ;;
    fbclient.dll|plugins/engine12.dll|intl/fbintl.dll)
      span=$(printf '%s\n' "$found" | perl -ne '@f = split /\t/; next unless @f > 1; $a = hex $f[1];
        $lo = $a if !defined $lo || $a < $lo; $hi = $a if !defined $hi || $a > $hi;
        END { print defined $lo ? $hi - $lo : 0 }')
      other=$(printf '%s\n' "$found" | awk -F'\t' 'NF && $3 !~ /^crc32[bwlq]?$/')
      check "$name: past the baseline only crc32, in one function ($span bytes)" \
        test -z "$other" -a "$span" -lt "$crc32c_span"
      [ -z "$other" ] || head -n 5 <<<"$other" >&2
      ;;
    *)
      check "$name: nothing past the x86-64 baseline" test "$count" -eq 0
      [ "$count" -eq 0 ] || head -n 5 <<<"$found" >&2
      ;;
  esac
done

[ "$failures" -eq 0 ]
