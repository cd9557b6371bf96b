; quenmarlsetup.exe: installs quenmarl.exe for every user of the machine into Program Files, upgrades
; it in place (ending a running instance first), and uninstalls it. Per-user data (rules.json,
; alerts.log, Software\Quenmarl, the Run value, the logon task) is never touched by an install; the
; uninstaller removes the start at logon and, when asked interactively, the user's data too.
;
; makensis -DVERSION=0.0.5.0 -DEXE=<quenmarl.exe> -DRES=<res folder> -DOUTFILE=<quenmarlsetup.exe> quenmarl.nsi

!ifndef VERSION | EXE | RES | OUTFILE
  !error "define VERSION, EXE, RES and OUTFILE"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "Quenmarl"
!define PUBLISHER "Quenmarl"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\Quenmarl"
; The program's event source in the Application log: its events take their texts from the message
; table in quenmarl.exe.
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${PRODUCT}"
; The running program's tray window and the message that makes it save everything and end.
!define TRAY_CLASS "QUENMARLW"
!define TRAY_TITLE "Quenmarl"
!define UWM_TERMINATE 0x402   ; WM_USER + 2
!define END_WAIT_MS 10000

Name "${PRODUCT}"
Caption "${PRODUCT} Setup"
UninstallCaption "${PRODUCT} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
Icon "${RES}/quenmarl.ico"
UninstallIcon "${RES}/quenmarl.ico"
BrandingText " "
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${RES}/quenmarl.ico"
!define MUI_UNICON "${RES}/quenmarl.ico"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Quenmarl"
!define MUI_FINISHPAGE_RUN_FUNCTION StartInteractively
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends a running instance the way another instance's "-terminate" does: the tray window is sent
; UWM_TERMINATE, whose handling saves the rules and settings and destroys the window, and then the
; process itself is awaited, so that its exe can be replaced. The whole wait is at most 10 s.
!macro EndRunningInstance
  FindWindow $0 "${TRAY_CLASS}" "${TRAY_TITLE}"
  ${If} $0 P<> 0
    DetailPrint "Ending the running Quenmarl"
    System::Call "kernel32::GetTickCount() i .r4"
    System::Call "user32::GetWindowThreadProcessId(p r0, *i .r1)"
    System::Call "kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2"   ; SYNCHRONIZE
    SendMessage $0 ${UWM_TERMINATE} 0 0 /TIMEOUT=${END_WAIT_MS}
    System::Call "kernel32::GetTickCount() i .r3"
    IntOp $3 $3 - $4
    IntOp $3 ${END_WAIT_MS} - $3
    ${If} $3 < 0
      StrCpy $3 0
    ${EndIf}
    ${If} $2 P<> 0
      System::Call "kernel32::WaitForSingleObject(p r2, i r3)"
      System::Call "kernel32::CloseHandle(p r2)"
    ${EndIf}
  ${EndIf}
!macroend

Section "Quenmarl" SecMain
  SectionIn RO
  SetShellVarContext all
  !insertmacro EndRunningInstance

  SetOutPath "$INSTDIR"
  ; An exe that is still in use cannot be replaced: fail the install rather than report an upgrade
  ; that did not happen.
  SetOverwrite try
  ClearErrors
  File "/oname=quenmarl.exe" "${EXE}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\quenmarl.exe is in use and could not be replaced. Close Quenmarl and run the setup again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quenmarl.exe" "" "$INSTDIR\quenmarl.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quenmarl.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Event Viewer and forwarded events read the alert events' texts from the installed program.
  ; TypesSupported: error, warning and information (the program writes warnings only).
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\quenmarl.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
SectionEnd

; A silent install starts nothing. When the program updates itself it has started this installer
; and, with the user's own token, a watcher that starts the new version once this installer has
; ended; anything started from here would run elevated, perhaps as another account. A deployment
; tool's silent install leaves the start to the next logon.

; The finish page's "Start Quenmarl": the shell opens the program, so it runs as the logged-on user
; with the shell's own (not elevated) rights rather than inheriting this installer's elevation.
Function StartInteractively
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\quenmarl.exe"'
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro EndRunningInstance

  ; The logon start: the elevated task by the program's own switch (this uninstaller is elevated),
  ; and the current user's Run value.
  ${If} ${FileExists} "$INSTDIR\quenmarl.exe"
    ExecWait '"$INSTDIR\quenmarl.exe" --remove-admin-task'
  ${EndIf}
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

  ; The working folder must not be the one to remove.
  SetOutPath "$TEMP"
  Delete "$INSTDIR\quenmarl.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; A process that worked in the folder (a child of the ended instance, which it waits for at most
  ; 5 s) may hold it a little longer.
  StrCpy $0 0
  ${Do}
    ClearErrors
    RMDir "$INSTDIR"
    ${IfNot} ${Errors}
    ${OrIf} $0 >= 20
      ${ExitDo}
    ${EndIf}
    Sleep 300
    IntOp $0 $0 + 1
  ${Loop}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Events already in the log keep their strings; their text is gone with the program.
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"

  ; The user's own data stays unless the user asks, here and only here, for it to go.
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also delete your Quenmarl rules, alert log and settings?" /SD IDNO IDNO keep
    SetShellVarContext current
    ReadRegStr $0 HKCU "${SETTINGS_KEY}" "LogFilePath"
    ${If} $0 != ""
      Delete "$0"
    ${EndIf}
    RMDir /r "$APPDATA\Quenmarl"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
  keep:
SectionEnd
