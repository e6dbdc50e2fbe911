; A small real installer, built with Debian's makensis, that the end-to-end
; tests start as ksv.exe. It installs nothing but its uninstaller into
; "installed" beside itself (or /D=), shows its progress page for 3 s and
; closes. The uninstaller it writes copies itself to the temporary folder,
; starts that copy and ends, as every NSIS uninstaller does; the copy shows
; its page for 3 s and closes.
Unicode true
Target amd64-unicode
Name "Kestrova Test"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$EXEDIR\installed"
ShowInstDetails show
ShowUninstDetails show
AutoCloseWindow true

Page instfiles
UninstPage instfiles

Section "Install"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  Sleep 3000
SectionEnd

Section "Uninstall"
  SetAutoClose true
  Sleep 3000
SectionEnd
