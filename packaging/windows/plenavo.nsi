; Plenavo for Windows: a per-user installer, no administrator rights.
;
; makensis -DVERSION=0.1.0 -DVERSION_QUAD=0.1.0.0 -DVERSION_MAJOR=0 -DVERSION_MINOR=1
;          -DPROGRAM=plenavo.exe -DLOADER=WebView2Loader.dll -DOUTFILE=Plenavo-0.1.0-setup.exe
;          [-DFINISH_BITMAP=final.bmp] [-DSIGN_COMMAND="sign.sh"] plenavo.nsi
;
; SIGN_COMMAND, when given, is run on the uninstaller with its path as the
; last argument, before it is packed: it signs the file in place.
;
; Command line, besides NSIS's own /S and /D=:
;   /P        passive: the progress page only, no questions
;   /UPDATE   an update over an existing install (the program's update
;             hand-over passes it); the start-with-Windows entry is left as it is
;   /R        start the program again once installed
;   /ARGS ... everything after it is the program's command line for that start,
;             already quoted by the hand-over
; Uninstaller: /S silent; /BORRARDATOS also removes the user's web data.
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 cancelled (for instance
; on the WebView2 question); 3 a running copy of Plenavo did not close, nothing
; was replaced; 4 files could not be replaced (held by another program).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is required (-DVERSION=...)"
!endif
!ifndef VERSION_QUAD
  !define VERSION_QUAD "0.0.0.0"
!endif
!ifndef VERSION_MAJOR
  !define VERSION_MAJOR 0
!endif
!ifndef VERSION_MINOR
  !define VERSION_MINOR 0
!endif
!ifndef PROGRAM
  !error "PROGRAM is required: the path of plenavo.exe"
!endif
!ifndef LOADER
  !error "LOADER is required: the path of WebView2Loader.dll"
!endif
!ifndef OUTFILE
  !define OUTFILE "Plenavo-${VERSION}-setup.exe"
!endif
!ifndef ICON
  !define ICON "${__FILEDIR__}\..\..\icons\icon.ico"
!endif

!define PRODUCT "Plenavo"
!define PUBLISHER "Plenavo"
!define COPYRIGHT "© 2026 Plenavo"
!define HOMEPAGE "https://www.plenavo.io/"
!define SUPPORT "mailto:soporte@plenavo.io"
!define APP_ID "io.plenavo.escritorio"
!define EXE "plenavo.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; Start-with-Windows entry written by the program itself (tray menu); the
; uninstaller removes it, the installer never touches it.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; Hidden window owned by a running copy of the program.
!define INSTANCE_CLASS "io.plenavo.escritorio.instancia"
!define CLOSE_WAIT_MS 10000
; How long the uninstaller keeps trying to remove the files of a copy it has
; just closed.
!define REMOVE_WAIT_MS 5000
!define WEBVIEW2_GUID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de ${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

!ifdef SIGN_COMMAND
  ; makensis 3.08 runs this on the uninstaller it has just written, before
  ; packing it into the setup (its "!uninstfinalize").
  !uninstfinalize `${SIGN_COMMAND} "%1"` = 0
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!ifdef FINISH_BITMAP
  !define MUI_WELCOMEFINISHPAGE_BITMAP "${FINISH_BITMAP}"
!endif

Var Passive
Var Update
Var Relaunch
Var ProgramArgs
Var InstallRuntime

; ---------------------------------------------------------------- pages

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipInPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinish
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

; ---------------------------------------------------------------- helpers

; Close every running copy before files are replaced or removed: ask its
; instance window to close, then wait for the process itself to end, since a
; window can be gone while its program still holds the files. Leaves 1 in $R9
; when a copy is still running after the wait, else 0.
!macro CLOSE_RUNNING_COPIES un
Function ${un}CloseRunningCopies
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R9 0
  StrCpy $3 0
  ${Do}
    System::Call 'user32::FindWindowW(w "${INSTANCE_CLASS}", p 0) p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    ; Several copies are not expected; a bound keeps a window that comes
    ; back from holding the installer forever.
    IntOp $3 $3 + 1
    ${If} $3 > 8
      StrCpy $R9 1
      ${Break}
    ${EndIf}
    StrCpy $1 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    DetailPrint "Cerrando ${PRODUCT} (proceso $1)..."
    ; SMTO_ABORTIFHUNG: a hung copy does not hang the installer.
    System::Call 'user32::SendMessageTimeoutW(p r0, i ${WM_CLOSE}, p 0, p 0, i 2, i 5000, *p .s) p .s'
    Pop $1
    Pop $1
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r1'
      System::Call 'kernel32::CloseHandle(p r2)'
      ${If} $1 <> 0
        StrCpy $R9 1
        ${Break}
      ${EndIf}
    ${EndIf}
    ; Then the window: with no handle on the process it is all there is to
    ; watch, and after the process has ended it can still be found for a
    ; moment while the system tears it down; found again at once, it would
    ; use up the bound above on one copy that has already closed.
    StrCpy $1 0
    ${Do}
      System::Call 'user32::IsWindow(p r0) i .r2'
      ${If} $2 = 0
        ${Break}
      ${EndIf}
      ${If} $1 >= ${CLOSE_WAIT_MS}
        StrCpy $R9 1
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 100
    ${Loop}
    ${If} $R9 = 1
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPIES ""
!insertmacro CLOSE_RUNNING_COPIES "un."

; Split the command line at the first "/ARGS" word: the options come before
; it (the hand-over puts nothing else there), the program's own arguments
; after it, taken as they are, quotes and all.
Function ParseCommandLine
  ${GetParameters} $0
  StrLen $1 $0
  StrCpy $2 0
  StrCpy $3 $0
  StrCpy $ProgramArgs ""
  ${DoWhile} $2 < $1
    StrCpy $4 $0 5 $2
    ${If} $4 S== "/ARGS"
      IntOp $5 $2 + 5
      StrCpy $6 $0 1 $5
      IntOp $7 $2 - 1
      ${If} $2 = 0
        StrCpy $7 " "
      ${Else}
        StrCpy $7 $0 1 $7
      ${EndIf}
      ${If} $6 == ""
        StrCpy $6 " "
      ${EndIf}
      ${If} $7 == " "
      ${AndIf} $6 == " "
        StrCpy $3 $0 $2
        StrCpy $ProgramArgs $0 "" $5
        ; The separating blank is not part of the arguments.
        ${Do}
          StrCpy $6 $ProgramArgs 1
          ${If} $6 != " "
            ${Break}
          ${EndIf}
          StrCpy $ProgramArgs $ProgramArgs "" 1
        ${Loop}
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Relaunch 0
  ClearErrors
  ${GetOptionsS} $3 "/P" $4
  ${IfNot} ${Errors}
  ${AndIf} $4 == ""
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptionsS} $3 "/UPDATE" $4
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptionsS} $3 "/R" $4
  ${IfNot} ${Errors}
  ${AndIf} $4 == ""
    StrCpy $Relaunch 1
  ${EndIf}
FunctionEnd

; 1 in $0 when the WebView2 runtime is registered, per machine or per user.
Function WebView2Present
  StrCpy $0 0
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_GUID}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
    Return
  ${EndIf}
  ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_GUID}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Windows groups a shortcut's windows and attributes its notifications by the
; AppUserModelID the program sets for itself; the Start-menu shortcut must
; carry the same one. Path of the .lnk in $0.
Function SetShortcutAppId
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r2'
  ${If} $2 <> 0
    DetailPrint "No se pudo abrir el acceso directo ($2)"
    Goto done
  ${EndIf}
  ; IPersistFile
  System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r3) i .r2'
  ${If} $2 = 0
    ; Load(path, STGM_READWRITE)
    System::Call '$3->5(w r0, i 2) i .r2'
    ${If} $2 = 0
      ; IPropertyStore
      System::Call '$1->0(g "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}", *p .r4) i .r2'
      ${If} $2 = 0
        ; PROPERTYKEY PKEY_AppUserModel_ID, PROPVARIANT of type VT_LPWSTR
        System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r5'
        System::Call '*(&i2 31, &i2 0, &i4 0, w "${APP_ID}", p 0) p .r6'
        ; SetValue, Commit
        System::Call '$4->6(p r5, p r6) i .r2'
        ${If} $2 = 0
          System::Call '$4->7() i .r2'
        ${EndIf}
        System::Free $5
        System::Free $6
        System::Call '$4->2()'
        ${If} $2 = 0
          ; Save(path, remember)
          System::Call '$3->6(w r0, i 1) i .r2'
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Call '$3->2()'
  ${EndIf}
  System::Call '$1->2()'
  ${If} $2 <> 0
    DetailPrint "No se pudo asignar el identificador de la aplicación al acceso directo ($2)"
  ${EndIf}
done:
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

Function StartProgram
  SetOutPath "$INSTDIR"
  ${If} $ProgramArgs == ""
    Exec '"$INSTDIR\${EXE}"'
  ${Else}
    Exec '"$INSTDIR\${EXE}" $ProgramArgs'
  ${EndIf}
FunctionEnd

Function SkipInPassive
  ${If} $Passive = 1
    Abort
  ${EndIf}
FunctionEnd

; With /R the program is started again on its own; the checkbox would start
; it twice.
Function SkipFinish
  ${If} $Passive = 1
  ${OrIf} $Relaunch = 1
    Abort
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- install

Function .onInit
  SetShellVarContext current
  Call ParseCommandLine
  StrCpy $InstallRuntime 0
  ${If} $Passive = 1
    SetAutoClose true
  ${EndIf}
  Call WebView2Present
  ${If} $0 = 0
    ; Only a person at a full installer is asked. A passive or silent run is
    ; nearly always the program updating itself, so a runtime it already runs
    ; on exists even if it is registered somewhere this check does not look;
    ; stopping there would leave the user on the old version for good.
    ; Without the runtime the program offers it when it starts.
    ${IfNot} ${Silent}
    ${AndIf} $Passive = 0
      MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} necesita el entorno de ejecución WebView2 de Microsoft, que no está instalado en este equipo.$\r$\n$\r$\nPulsa Sí para descargarlo de Microsoft e instalarlo junto con ${PRODUCT} (es gratuito), No para instalar solo ${PRODUCT} (te ofrecerá WebView2 al abrirse) o Cancelar para salir." \
        IDYES install_runtime IDNO runtime_asked
      Abort
      install_runtime:
      StrCpy $InstallRuntime 1
      runtime_asked:
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call CloseRunningCopies
  ${If} $R9 = 1
    MessageBox MB_OK|MB_ICONSTOP \
      "${PRODUCT} sigue abierto y no se ha podido cerrar. Ciérralo (también desde el icono junto al reloj) y vuelve a ejecutar el instalador." \
      /SD IDOK
    ; Ends here, in passive mode too: an aborted progress page would wait
    ; for a click after the person has already been told.
    SetErrorLevel 3
    Quit
  ${EndIf}

  SetOutPath "$INSTDIR"
  ; A file that another process holds: a person is asked to retry, abort or
  ; skip it; silent mode skips it without a word. Either way an update must
  ; not report success over the old program.
  ClearErrors
  File "/oname=${EXE}" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP \
      "No se han podido reemplazar los archivos de ${PRODUCT} en $INSTDIR. Cierra los programas que los estén usando y vuelve a ejecutar el instalador." \
      /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  StrCpy $0 "$SMPROGRAMS\${PRODUCT}.lnk"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINST_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINST_KEY}" "HelpLink" "${SUPPORT}"
  WriteRegDWORD HKCU "${UNINST_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKCU "${UNINST_KEY}" "VersionMinor" ${VERSION_MINOR}
  ; YYYYMMDD, the form Apps & features reads; an update renews it.
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINST_KEY}" "InstallDate" "$2$1$0"
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ; The runtime the person asked for on the first question. The installed
  ; program fetches it: the same download, Authenticode check (the signer a
  ; build setting) and silent bootstrapper run it offers when it finds no
  ; runtime, and it tells the person why when that fails. Either way the
  ; install goes on: without the runtime the program offers it again.
  ${If} $InstallRuntime = 1
    DetailPrint "Instalando el entorno de ejecución WebView2 de Microsoft..."
    ClearErrors
    ExecWait '"$INSTDIR\${EXE}" --instalar-webview2' $0
    ${If} ${Errors}
    ${OrIf} $0 <> 0
      DetailPrint "WebView2 no se ha instalado; ${PRODUCT} lo ofrecerá al abrirse."
    ${EndIf}
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch = 1
    Call StartProgram
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------- uninstall

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.CloseRunningCopies
  ${If} $R9 = 1
    MessageBox MB_OK|MB_ICONSTOP \
      "${PRODUCT} sigue abierto y no se ha podido cerrar. Ciérralo (también desde el icono junto al reloj) y vuelve a ejecutar la desinstalación." \
      /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}

  ; The closed copy's process has ended, yet its files may still be held for
  ; a moment: under Wine a single try once left the folder behind right
  ; after such a close, and the uninstall.exe that started this one from
  ; %TEMP% (NSIS's own way to let an uninstaller remove itself) may still be
  ; on its way out. So the program's own files are tried again for a bounded
  ; time. Only they are waited for: a folder that also holds the person's
  ; own files (an install into a folder they chose) is left at once, as
  ; RMDir without /r always did.
  StrCpy $1 0
  ${Do}
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\uninstall.exe"
    ClearErrors
    RMDir "$INSTDIR"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    ${AndIfNot} ${FileExists} "$INSTDIR\WebView2Loader.dll"
    ${AndIfNot} ${FileExists} "$INSTDIR\uninstall.exe"
      ${Break}
    ${EndIf}
    ${If} $1 >= ${REMOVE_WAIT_MS}
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 100
  ${Loop}
  ; NSIS made it for this install if nothing else lives there.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  DeleteRegKey HKCU "${UNINST_KEY}"
  ; Made by the install when this user had no other uninstall entry.
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
  ; The program registers under HKLM when it runs elevated. That entry is
  ; shared by every user of the machine, so it goes only when it starts this
  ; install's program; without the rights the delete fails quietly.
  ReadRegStr $0 HKLM "${RUN_KEY}" "${PRODUCT}"
  StrLen $1 "$INSTDIR\${EXE}"
  StrCpy $2 $0 $1
  ${If} $0 != ""
  ${AndIf} $2 == "$INSTDIR\${EXE}"
    DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
    DeleteRegValue HKLM "${APPROVED_KEY}" "${PRODUCT}"
  ${EndIf}
SectionEnd

; The components list gives a label about 25 characters before it cuts it.
Section /o "un.Borrar datos de sesión" SecUnData
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/BORRARDATOS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnData}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnData} "Marcada, se borran también la sesión iniciada, la caché y los datos guardados por las páginas. Sin marcar, se conservan para una próxima instalación."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
