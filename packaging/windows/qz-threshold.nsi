; The Windows installer: qz-threshold.exe, the effect module (QZThreshold.aex) and the README into
; the folder the user picks (the compositing host's plug-in folder; /D= for a silent install), the
; OpenFX bundle into Common Files\OFX\Plugins where OpenFX hosts look, and an uninstaller listed
; in Add/Remove Programs that removes exactly these files and its registry key.
;
; makensis -DVERSION=1.8.0 -DSTAGE=folder -DOUTFILE=setup.exe qz-threshold.nsi
;   STAGE: the windows build installed by cmake --install --prefix STAGE.

; A 64-bit installer, as everything it installs is; it runs where the effect can.
Target amd64-unicode
!include MUI2.nsh

!define PRODUCT "QZ Threshold"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QZThreshold"
!define BUNDLE "$COMMONFILES64\OFX\Plugins\QZThreshold.ofx.bundle"
!define UNINSTALLER "Uninstall QZ Threshold.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder for the effect module and qz-threshold.exe: \
  your compositing host's plug-in folder, for the host to list the effect. The OpenFX plug-in \
  goes to Common Files\OFX\Plugins, where OpenFX hosts find it."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\QZThreshold.aex"
  File "${STAGE}\qz-threshold.exe"
  File "${STAGE}\README.md"
  SetOutPath "${BUNDLE}\Contents\Win64"
  File "${STAGE}\QZThreshold.ofx.bundle\Contents\Win64\QZThreshold.ofx"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QZ Threshold maintainers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: the chosen folder may be a host's, holding other plug-ins,
; so it and the OFX folders are removed only when they are left empty.
Section "Uninstall"
  Delete "$INSTDIR\QZThreshold.aex"
  Delete "$INSTDIR\qz-threshold.exe"
  Delete "$INSTDIR\README.md"
  Delete "${BUNDLE}\Contents\Win64\QZThreshold.ofx"
  RMDir "${BUNDLE}\Contents\Win64"
  RMDir "${BUNDLE}\Contents"
  RMDir "${BUNDLE}"
  RMDir "$COMMONFILES64\OFX\Plugins"
  RMDir "$COMMONFILES64\OFX"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
