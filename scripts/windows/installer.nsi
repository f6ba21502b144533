; The installer a pharmacy runs: Turkish pages, the pharmacy program's folder
; asked for, the programs put two levels below it (where the window proposes
; that folder), a Start menu shortcut and an uninstaller registered with
; Windows. Built by scripts/package-windows, which defines:
;   VERSION   the programs' version
;   BIN       the folder holding Aktarim.exe, aktarim-cli.exe and aktarim.ini
;   OUTFILE   the installer to write
;             and Firebird's client with its engine and ICU in the layout of
;             Firebird's kit (fbclient.dll, firebird.msg, plugins\engine12.dll,
;             intl\fbintl.dll and fbintl.conf, ICU's DLLs and data)
;   ICU       ICU's major version, as the names of its files carry it
;   QT_TR     (optional) Qt's Turkish translation, qtbase_tr.qm
; It does not ship DATA.FDB: the operator copies it beside the programs, where
; the engine installed with them opens it with no server.

; The programs are 64-bit; so is the installer (Wine runs it without a
; 32-bit Windows beneath).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "WinVer.nsh"

!define NAME "Aktarım"
!define SUBFOLDER "ARAÇ\AKTAR"
!define UNINSTALLER "Kaldır.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Aktarim"

Name "${NAME}"
OutFile "${OUTFILE}"
; $INSTDIR is the pharmacy program's folder; the programs go below it.
InstallDir "C:\"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "EczaneKlasoru"
BrandingText "${NAME} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1055 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1055 "FileDescription" "${NAME} kurulumu"
VIAddVersionKey /LANG=1055 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1055 "LegalCopyright" ""

Var PROG

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Bu sihirbaz ${NAME} programını kuracak.$\r$\n$\r$\n${NAME}, eczane programının veritabanındaki SGK ödeme bilgilerini DATA.FDB dosyasından yeniler.$\r$\n$\r$\nDevam etmek için İleri'ye tıklayın."
!insertmacro MUI_PAGE_WELCOME

!define MUI_DIRECTORYPAGE_TEXT_TOP "Eczane programının klasörünü seçin: EczConfig.ini dosyasının bulunduğu klasör.$\r$\n$\r$\n${NAME} bu klasörün altındaki ${SUBFOLDER} klasörüne kurulur; böylece program eczane klasörünü kendisi önerir."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Eczane programının klasörü"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckPharmacyFolder
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "${NAME} kuruldu"
!define MUI_FINISHPAGE_TEXT "${NAME} şu klasöre kuruldu:$\r$\n$PROG$\r$\n$\r$\nGüncel DATA.FDB dosyasını programın yanına, bu klasöre kopyalayın.$\r$\n$\r$\nFirebird istemcisi ve DATA.FDB dosyasını sunucusuz açan Firebird motoru programla birlikte kuruldu.$\r$\n$\r$\nProgramı Başlat menüsündeki ${NAME} kısayoluyla açabilirsiniz."
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Turkish"

Function .onInit
  ; The window program is built on Qt 6, which needs Windows 10: on an older
  ; Windows it would stop at its start with a system error in English. The
  ; 64-bit programs need a 64-bit Windows, as does this installer itself.
  ; (Windows 8.1 and 10 tell their version only to an installer whose manifest
  ; names them: NSIS's own manifest does.)
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "${NAME} için Windows 10 ya da daha yeni bir 64 bit Windows (Windows 10, Windows 11) gerekir.$\r$\n$\r$\nBu bilgisayardaki Windows daha eski: ${NAME} kurulmadı, bilgisayarda hiçbir şey değiştirilmedi. Eczane programının verileri olduğu gibi duruyor." /SD IDOK
    ; ERROR_OLD_WIN_VERSION
    SetErrorLevel 1150
    Quit
  ${EndIf}
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; A folder without EczConfig.ini is most likely a wrong choice: say so, and
; let the operator go on only on purpose.
Function CheckPharmacyFolder
  ${IfNot} ${FileExists} "$INSTDIR\EczConfig.ini"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "Seçilen klasörde EczConfig.ini dosyası yok:$\r$\n$INSTDIR$\r$\n$\r$\nBu klasör eczane programının klasörü değil gibi görünüyor. Yine de buraya kurulsun mu?" /SD IDYES IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section "${NAME}"
  StrCpy $PROG "$INSTDIR\${SUBFOLDER}"
  SetOutPath "$PROG"
  File "${BIN}/Aktarim.exe"
  File "${BIN}/aktarim-cli.exe"
  ; The settings the pharmacy changed stay as they are.
  SetOverwrite off
  File "${BIN}/aktarim.ini"
  SetOverwrite on
!ifdef QT_TR
  ; Beside the window program, where it looks for it first.
  File "${QT_TR}"
!endif
  ; Firebird's client and engine, and ICU, which the engine loads at every
  ; attach, from beside the client.
  File "${BIN}/fbclient.dll"
  File "${BIN}/firebird.msg"
  File "${BIN}/icuuc${ICU}.dll"
  File "${BIN}/icuin${ICU}.dll"
  File "${BIN}/icudt${ICU}.dll"
  File "${BIN}/icudt${ICU}l.dat"
  SetOutPath "$PROG\plugins"
  File "${BIN}/plugins/engine12.dll"
  SetOutPath "$PROG\intl"
  File "${BIN}/intl/fbintl.dll"
  File "${BIN}/intl/fbintl.conf"
  ; The shortcut starts the program in its own folder.
  SetOutPath "$PROG"

  WriteUninstaller "$PROG\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$PROG\Aktarim.exe" "" "$PROG\Aktarim.exe" 0 SW_SHOWNORMAL "" "${NAME}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$PROG\Aktarim.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$PROG"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "EczaneKlasoru" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$PROG\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$PROG\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$PROG" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; Whether two files hold the same bytes ($0: 1 or 0).
Function un.SameFiles
  Exch $1 ; second
  Exch
  Exch $0 ; first
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $5 1
  FileOpen $2 $0 r
  FileOpen $3 $1 r
  ${If} $2 == ""
  ${OrIf} $3 == ""
    StrCpy $5 0
  ${Else}
    ${Do}
      ClearErrors
      FileReadByte $2 $0
      ${If} ${Errors}
        ClearErrors
        FileReadByte $3 $1
        ${IfNot} ${Errors}
          StrCpy $5 0
        ${EndIf}
        ${Break}
      ${EndIf}
      FileReadByte $3 $1
      ${If} ${Errors}
      ${OrIf} $0 != $1
        StrCpy $5 0
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
  ${If} $2 != ""
    FileClose $2
  ${EndIf}
  ${If} $3 != ""
    FileClose $3
  ${EndIf}
  StrCpy $0 $5
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

Section "Uninstall"
  ; $INSTDIR is the programs' folder here, where the uninstaller lies.
  Delete "$INSTDIR\Aktarim.exe"
  Delete "$INSTDIR\aktarim-cli.exe"
  ; The settings go only as they were installed: changed ones are the
  ; pharmacy's.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\aktarim.ini" "${BIN}/aktarim.ini"
  Push "$INSTDIR\aktarim.ini"
  Push "$PLUGINSDIR\aktarim.ini"
  Call un.SameFiles
  ${If} $0 == 1
    Delete "$INSTDIR\aktarim.ini"
  ${EndIf}
  Delete "$INSTDIR\qtbase_tr.qm"
  Delete "$INSTDIR\fbclient.dll"
  Delete "$INSTDIR\firebird.msg"
  Delete "$INSTDIR\icuuc${ICU}.dll"
  Delete "$INSTDIR\icuin${ICU}.dll"
  Delete "$INSTDIR\icudt${ICU}.dll"
  Delete "$INSTDIR\icudt${ICU}l.dat"
  Delete "$INSTDIR\plugins\engine12.dll"
  RMDir "$INSTDIR\plugins"
  Delete "$INSTDIR\intl\fbintl.dll"
  Delete "$INSTDIR\intl\fbintl.conf"
  RMDir "$INSTDIR\intl"
  ; The engine's own log, written beside the client.
  Delete "$INSTDIR\firebird.log"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The folders go only when empty: DATA.FDB and whatever else the pharmacy
  ; put there stays.
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
SectionEnd
