; The Nabelo installer: the program folder in Program Files, one Start-menu entry, an entry in
; the list of installed programs, and an uninstaller that takes all of that away again. The
; record (%APPDATA%\Nabelo\nabelo.ini) is the user's and stays. Neither touches a file while the
; game runs from the folder.
; makensis -DVERSION=1.0.0 -DFILES=files.nsh -DICON=nabelo.ico -DLICENCE_PAGE=licence.txt
;          -DOUTFILE=setup.exe nabelo.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Nabelo"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

Name "Nabelo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Nabelo"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "Nabelo ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Nabelo"
VIAddVersionKey /LANG=0 "FileDescription" "Nabelo ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Nabelo developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Nabelo developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; No "start it now" on the last page: run from the elevated installer, the program could write
; its record into Program Files, where the user's own runs could then read it but never update it.
!insertmacro MUI_PAGE_LICENSE "${LICENCE_PAGE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

; The menu entry is named as the desktop entry on Linux: in Japanese where Windows is.
LangString START_MENU_NAME ${LANG_JAPANESE} "ナベロ"
LangString START_MENU_NAME ${LANG_ENGLISH} "Nabelo"
LangString GAME_RUNNING ${LANG_JAPANESE} "ナベロが動いています。カードを右クリックして「終了」を選び、ゲームを終えてから［再試行］を押してください。"
LangString GAME_RUNNING ${LANG_ENGLISH} "Nabelo is running. Quit the game first (right-click a card and choose 終了), then choose Retry."

; Waits until no copy of the game runs from the folder: Windows keeps a running program from
; being opened for writing. Cancel, and in a silent run the first try, ends the run before
; anything is changed.
!macro WAIT_FOR_THE_GAME prefix
Function ${prefix}wait_for_the_game
  IfFileExists "$INSTDIR\nabelo.exe" 0 free
  retry:
    ClearErrors
    FileOpen $0 "$INSTDIR\nabelo.exe" a
    IfErrors 0 closed
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(GAME_RUNNING)" /SD IDCANCEL IDRETRY retry
    Abort
  closed:
    FileClose $0
  free:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_THE_GAME ""
!insertmacro WAIT_FOR_THE_GAME "un."

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Nabelo"
  Call wait_for_the_game
  SetOutPath "$INSTDIR"
  !insertmacro NABELO_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\$(START_MENU_NAME).lnk" "$INSTDIR\nabelo.exe" "" "$INSTDIR\nabelo.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Nabelo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Nabelo developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\nabelo.exe$\",0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  ; In KiB, as the list of installed programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.wait_for_the_game
  ; Either name: the language may have changed since the installation.
  Delete "$SMPROGRAMS\ナベロ.lnk"
  Delete "$SMPROGRAMS\Nabelo.lnk"
  !insertmacro NABELO_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: whatever the user keeps in the folder (a record of a copy run from here) stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
