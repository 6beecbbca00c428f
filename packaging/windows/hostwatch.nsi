; The Windows installer: installs for the current user, without administrator
; rights, into %LOCALAPPDATA%\Programs\hostwatch, with a Start-menu entry and
; an uninstaller. scripts/windows.sh runs makensis with
;   -DVERSION=1.0 -DICON=<hostwatch.ico> -DFILES=<files.nsh>
;   -DOUTFILE=<setup.exe>
; where files.nsh defines the macros InstallFiles and RemoveFiles for exactly
; the files of the program folder. The uninstaller removes those alone: a
; set.ini saved beside the program stays, as the operator's settings.
Unicode true
; A 64-bit installer for a 64-bit program: it runs wherever the program does.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "${FILES}"

!define APP_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\hostwatch"
!define SHORTCUT "$SMPROGRAMS\HostWatch 主机监控.lnk"

Name "HostWatch 主机监控"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\hostwatch"
InstallDirRegKey HKCU "${APP_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "HostWatch"
VIAddVersionKey "FileDescription" "HostWatch 主机监控 installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "hostwatch developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "HostWatch"
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\hostwatch.exe" "" "$INSTDIR\hostwatch.exe" 0
  WriteRegStr HKCU "${APP_KEY}" "DisplayName" "HostWatch 主机监控"
  WriteRegStr HKCU "${APP_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${APP_KEY}" "Publisher" "hostwatch developers"
  WriteRegStr HKCU "${APP_KEY}" "DisplayIcon" "$INSTDIR\hostwatch.exe"
  WriteRegStr HKCU "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${APP_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${APP_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APP_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !insertmacro RemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${APP_KEY}"
SectionEnd
