# SPDX-License-Identifier: GPL-2.0-or-later
; The Windows installer, in NSIS's Modern UI: welcome, licence, components (the effect module with
; qz-threshold.exe; the OpenFX plug-in), folder, install and finish pages. The module and the tool
; go into the folder the user picks (the compositing host's plug-in folder; /D= for a silent
; install, quoted or not), with the README, the licence and the third-party notices; the OpenFX
; bundle into Common Files\OFX\Plugins, where OpenFX hosts look. One copy is installed at a time:
; the folder is remembered in the registry, an install into it upgrades in place, and an install
; into another folder first removes the copy there, so that no copy is left without its entry in
; Add/Remove Programs and the shared bundle goes only with the last copy.
;
; makensis -DBUILD=folder -DSTAGE=folder -DOUTFILE=setup.exe [-DVERSION=x.y.z] qz-threshold.nsi
;   BUILD: the windows build (installer/Product.nsh, the icon and the wizard's pictures);
;   STAGE: the windows build installed by cmake --install --prefix STAGE.

; A 64-bit installer, as everything it installs is; it runs where the effect can, and sees the
; 64-bit registry and Program Files.
Target amd64-unicode
!include "${BUILD}\installer\Product.nsh"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include StrFunc.nsh
${StrStr}
${StrLoc}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QZThreshold"
!define OFX_FOLDER "$COMMONFILES64\OFX"
!define BUNDLE "${OFX_FOLDER}\Plugins\QZThreshold.ofx.bundle"
!define UNINSTALLER "Uninstall QZ Threshold.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Where the installed copy is, for an upgrade in place; /D= overrides it.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BITMAP}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_BITMAP}"
!define MUI_ABORTWARNING
; The install and uninstall pages stay, with what was done, until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, a threshold video effect that \
  turns each pixel into one of two values by its luminance, R, G or B, saturation or alpha:$\r$\n\
  $\r$\n\
  - the effect module for the compositing host, with qz-threshold.exe, which renders images and \
  checks the module as the host would;$\r$\n\
  - the OpenFX plug-in, for Natron and other OpenFX hosts.$\r$\n\
  $\r$\n\
  Close the hosts before you go on."
!insertmacro MUI_PAGE_WELCOME
; The GPL is not a contract to accept: it gives rights, so the page asks for no agreement.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to use ${PRODUCT}: it is \
  what allows you to copy, change and pass it on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\COPYING"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "The compositing host lists ${PRODUCT} only when its module \
  is in the host's own plug-in folder (or a folder inside it): choose that folder here. \
  qz-threshold.exe, the README and the licence go beside the module.$\r$\n$\r$\n\
  The OpenFX plug-in goes to Common Files\OFX\Plugins, where OpenFX hosts look, whatever folder \
  you choose."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "The compositing host's plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed. Start the compositing host and \
  find the effect under Stylize; OpenFX hosts list it in their Stylize group.$\r$\n$\r$\n\
  $INSTDIR\qz-threshold.exe validate checks the module from a command prompt."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The version resource of the installer, which the uninstaller it writes carries too.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

; The files a copy puts in FOLDER, the uninstaller aside. The folder may be a host's, holding
; other plug-ins, so only these go, and the folder only once it is left empty.
!macro RemoveCopyFiles FOLDER
  Delete "${FOLDER}\QZThreshold.aex"
  Delete "${FOLDER}\qz-threshold.exe"
  Delete "${FOLDER}\README.md"
  Delete "${FOLDER}\COPYING"
  Delete "${FOLDER}\THIRD-PARTY-NOTICES.txt"
!macroend
; The OpenFX bundle, a folder that is ours alone, and the OFX folders when they are left empty.
!macro RemoveBundle
  RMDir /r "${BUNDLE}"
  RMDir "${OFX_FOLDER}\Plugins"
  RMDir "${OFX_FOLDER}"
!macroend

; A quoted /D= ("/D=C:\Host App\Plug-ins", as PowerShell passes any folder with a space) is not
; NSIS's own /D=, which must come last and unquoted; it is honoured here, or, malformed, refused
; with a message and exit status 2, never replaced by the default folder.
Function .onInit
  ${GetParameters} $R0
  ${StrStr} $R1 $R0 '"/D='
  ${If} $R1 == ""
    Return
  ${EndIf}
  StrCpy $R1 $R1 "" 4
  ${StrLoc} $R2 $R1 '"' ">"
  ${If} $R2 != ""
    StrCpy $R1 $R1 $R2
    ; Without a trailing backslash, as NSIS keeps $INSTDIR.
    ${If} $R1 != ""
      StrCpy $R3 $R1 1 -1
      ${If} $R3 == "\"
        StrCpy $R1 $R1 -1
      ${EndIf}
    ${EndIf}
    ; An absolute folder: a drive's (C:\...) or a share's (\\server\...).
    StrCpy $R3 $R1 2 1
    StrCpy $R4 $R1 2
    ${If} $R3 == ":\"
    ${OrIf} $R4 == "\\"
      StrCpy $INSTDIR $R1
      Return
    ${EndIf}
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "The folder of /D= is not an absolute folder in closing quotes: \
    $R0" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

; First, before any file: the copy installed in another folder is removed (by its own
; uninstaller, which knows its files), and any earlier files of ours in this folder too, so that
; an upgrade leaves exactly what this install puts there.
Section "-Earlier copies"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCT} $1 is installed in $0. Only one copy \
      is kept: it is removed from there before ${PRODUCT} ${VERSION} goes into $INSTDIR." \
      /SD IDOK IDOK remove
    Abort "Nothing was changed: ${PRODUCT} stays in $0."
    remove:
    DetailPrint "Removing ${PRODUCT} $1 from $0"
    ${If} ${FileExists} "$0\${UNINSTALLER}"
      ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $2
      ${If} $2 != 0
        Abort "${PRODUCT} $1 in $0 could not be removed (its uninstaller exited with $2): \
          nothing was installed."
      ${EndIf}
      Delete "$0\${UNINSTALLER}"
      RMDir "$0"
    ${Else}
      ; Its uninstaller is gone: its files go by name, and its entry with them.
      !insertmacro RemoveCopyFiles "$0"
      RMDir "$0"
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
  ${EndIf}
  !insertmacro RemoveCopyFiles "$INSTDIR"
  !insertmacro RemoveBundle
SectionEnd

Section "Effect module and tool" SecModule
  SetOutPath "$INSTDIR"
  File "${STAGE}\QZThreshold.aex"
  File "${STAGE}\qz-threshold.exe"
SectionEnd

Section "OpenFX plug-in" SecOfx
  SetOutPath "${OFX_FOLDER}\Plugins"
  File /r "${STAGE}\QZThreshold.ofx.bundle"
SectionEnd

; Last: the notices, the uninstaller and the entry in Add/Remove Programs, with the size of what
; was installed.
Section "-Registration" SecRegistration
  SetOutPath "$INSTDIR"
  File "${STAGE}\README.md"
  File "${STAGE}\COPYING"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Contact" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Readme" "$INSTDIR\README.md"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Add/Remove Programs reads it: the sections installed and the uninstaller.
  StrCpy $0 0
  ${For} $1 ${SecModule} ${SecRegistration}
    ${If} ${SectionIsSelected} $1
      SectionGetSize $1 $2
      IntOp $0 $0 + $2
    ${EndIf}
  ${Next}
  FileOpen $1 "$INSTDIR\${UNINSTALLER}" r
  FileSeek $1 0 END $2
  FileClose $1
  IntOp $2 $2 / 1024
  IntOp $0 $0 + $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecModule} "QZThreshold.aex, the effect for the compositing \
    host, and qz-threshold.exe, which renders with it and validates it, in the folder you choose."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecOfx} "QZThreshold.ofx.bundle, for Natron and other OpenFX \
    hosts, in Common Files\OFX\Plugins."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Only what a copy put there, and the bundle only when this copy is the one installed (the last).
Section "Uninstall"
  !insertmacro RemoveCopyFiles "$INSTDIR"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    !insertmacro RemoveBundle
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
