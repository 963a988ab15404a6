; The per-user installer of the launcher: the deploy folder into
; %LOCALAPPDATA%\Programs\Quenrith, where the launcher may replace its own
; files without elevation, a Start menu entry and an uninstaller. The
; player's data and settings (%LOCALAPPDATA%\Quenrith) are never touched.
;
; makensis -DVERSION=1.11.3 -DDEPLOY_DIR=<folder> -DOUT_FILE=<setup.exe> -DICON=<.ico> installer.nsi

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUCT "Korvessan Launcher"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenrith"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; Fixed, so the uninstaller only ever removes a folder of its own.
InstallDir "$LOCALAPPDATA\Programs\Quenrith"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

; A /D= on the command line cannot move it elsewhere.
Function .onInit
  StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Quenrith"
FunctionEnd

Page instfiles
UninstPage uninstConfirm
Uninst; A /D= on the command line cannot move it elsewhere.
Function .onInit
  StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Quenrith"
FunctionEnd

Page instfiles

Section "Launcher"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${DEPLOY_DIR}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quenrith_launcher.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quenrith_launcher.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The program folder is the installer's own (its place is fixed), and a
  ; self-update may have added files to it: all of it goes. The game and the
  ; settings live elsewhere.
  RMDir /r "$INSTDIR"
SectionEnd
