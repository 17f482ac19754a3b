; The installer of SKF_USBKeyAPI_Korvan.dll, its companion and its tools.
;
;   makensis -DVERSION=1.0.0 -DBUILD=<32-bit build folder>
;            [-DBUILD64=<64-bit build folder>] -DOUTFILE=<setup.exe> korvan.nsi
; with the registry names of support/names.h as defines (cmake/make_installer.cmake
; passes them).
;
; Options for unattended deployment:
;   /S                silent
;   /MODULES="..."    the module list value KorvanMultiDevdll, 32-bit registry view
;   /MODULES64="..."  the same in the 64-bit view (64-bit Windows only)
;   /ROUTING=all|first  the routing mode value beside the module list, both views
;   /DOWNGRADE        install over a newer installed version
;   /D=FOLDER         the program folder (last on the command line)
; An option written whole in quotes ("/MODULES=a b", "/D=C:\x y") is taken
; too: that is how a Unix shell's arguments reach the installer through wine.
;
; Exit codes: 0 installed, 1 cancelled by the user, 2 an unknown option or
; value, 3 a newer version is installed (without /DOWNGRADE).
;
; What it adds, it records under its Add/Remove Programs key, and the
; uninstaller takes away exactly that.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "x64.nsh"
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef BUILD
  !error "BUILD is not defined"
!endif
!ifndef KORVAN_RUN_KEY
  !error "the registry names of support/names.h are not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "SKF_USBKeyAPI_Korvan-${VERSION}-setup.exe"
!endif

!define PRODUCT "Korvan SKF USBKey Middleware"
!define PUBLISHER "Korvan"
!define DLL "SKF_USBKeyAPI_Korvan.dll"
!define UNINST_KEY "${KORVAN_UNINSTALL_KEY}"
!define RUN_KEY "${KORVAN_RUN_KEY}"
!define RUN_VALUE "${KORVAN_RUN_VALUE}"
!define MODULES_KEY "${MODULE_LIST_KEY}"
!define MODULES_VALUE "${MODULE_LIST_VALUE}"
!define COMPANION "korvan-companion.exe"
; The program folder's own access rights, not inherited from the folder
; above it: Administrators and SYSTEM full control, Users read and execute.
!define FOLDER_DACL "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
!define EXIT_BAD_OPTION 2
!define EXIT_DOWNGRADE 3

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\Korvan"
; An upgrade goes where the installed version is, unless a folder is given.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString MsgUnknownOption ${LANG_ENGLISH} "Unknown option:"
LangString MsgUnknownOption ${LANG_SIMPCHINESE} "无法识别的选项："
LangString MsgOptions ${LANG_ENGLISH} "Options: /S /MODULES=... /MODULES64=... /ROUTING=all|first /DOWNGRADE /D=FOLDER"
LangString MsgOptions ${LANG_SIMPCHINESE} "可用选项：/S /MODULES=... /MODULES64=... /ROUTING=all|first /DOWNGRADE /D=文件夹"
LangString MsgBadRouting ${LANG_ENGLISH} "/ROUTING= takes all or first, not:"
LangString MsgBadRouting ${LANG_SIMPCHINESE} "/ROUTING= 只能是 all 或 first，而不是："
LangString MsgNewer ${LANG_ENGLISH} "A newer version is installed:"
LangString MsgNewer ${LANG_SIMPCHINESE} "已安装更新的版本："
LangString MsgNewerHow ${LANG_ENGLISH} "This installer has version ${VERSION}. To install it anyway, run it with /DOWNGRADE."
LangString MsgNewerHow ${LANG_SIMPCHINESE} "本安装程序的版本为 ${VERSION}。如仍要安装，请加 /DOWNGRADE 选项运行。"

Var Modules
Var Modules64
Var Routing
Var Downgrade
Var OldDir

; Writes $R9 as one line to the console the installer was started from, or
; to its standard error when that is redirected (in UTF-8 then), so that
; an unattended deployment sees why it stopped.
Function ConsoleLine
  System::Call 'kernel32::GetStdHandle(i -12) i.r8'
  ${If} $8 = 0
  ${OrIf} $8 = -1
    System::Call 'kernel32::AttachConsole(i -1) i.r7'
    System::Call 'kernel32::CreateFileW(w "CONOUT$$", i 0x40000000, i 3, p 0, i 3, i 0, p 0) i.r8'
  ${EndIf}
  ${If} $8 = 0
  ${OrIf} $8 = -1
    Return
  ${EndIf}
  StrCpy $7 "$R9$\r$\n"
  StrLen $6 $7
  System::Call 'kernel32::WriteConsoleW(i r8, w r7, i r6, *i .r5, p 0) i.r4'
  ${If} $4 = 0
    StrCpy $3 $6
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r7, i r3, p 0, i 0, p 0, p 0) i.r6'
    System::Alloc $6
    Pop $5
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r7, i r3, p r5, i r6, p 0, p 0)'
    System::Call 'kernel32::WriteFile(i r8, p r5, i r6, *i .r4, p 0)'
    System::Free $5
  ${EndIf}
FunctionEnd

; Refuses to go on: the text $R9 in a message box (not when silent) and on
; the console, and exit code $R8.
Function Refuse
  Call ConsoleLine
  MessageBox MB_ICONSTOP|MB_OK "$R9" /SD IDOK
  SetErrorLevel $R8
  Quit
FunctionEnd

; The options of the command line, one token at a time: a token ends at a
; blank outside double quotes, and its quotes are dropped. /D= takes the
; rest of the line (NSIS itself reads it, unquoted); quoted whole, it is
; read here.
Function ReadOptions
  ${GetParameters} $R0
  StrLen $R2 $R0
  StrCpy $R3 0
  ${Do}
    ${Do}
      ${IfThen} $R3 >= $R2 ${|} ${ExitDo} ${|}
      StrCpy $R4 $R0 1 $R3
      ${If} $R4 != " "
      ${AndIf} $R4 != "$\t"
        ${ExitDo}
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${Loop}
    ${IfThen} $R3 >= $R2 ${|} ${ExitDo} ${|}
    StrCpy $R4 $R0 3 $R3
    ${IfThen} $R4 S== "/D=" ${|} ${ExitDo} ${|}
    StrCpy $R4 $R0 4 $R3
    ${If} $R4 S== '"/D='
      IntOp $R3 $R3 + 4
      StrCpy $R4 $R0 "" $R3
      StrCpy $R5 $R4 1 -1
      ${If} $R5 == '"'
        StrCpy $R4 $R4 -1
      ${EndIf}
      StrCpy $INSTDIR $R4
      ${ExitDo}
    ${EndIf}
    StrCpy $R1 ""
    StrCpy $R6 0
    ${Do}
      ${IfThen} $R3 >= $R2 ${|} ${ExitDo} ${|}
      StrCpy $R4 $R0 1 $R3
      ${If} $R4 == '"'
        IntOp $R6 1 - $R6
      ${ElseIf} $R6 = 0
        ${If} $R4 == " "
        ${OrIf} $R4 == "$\t"
          ${ExitDo}
        ${EndIf}
        StrCpy $R1 "$R1$R4"
      ${Else}
        StrCpy $R1 "$R1$R4"
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${Loop}
    StrCpy $R4 $R1 9
    StrCpy $R5 $R1 11
    ${If} $R1 S== "/S"
    ${OrIf} $R1 S== "/NCRC"
      ; read by NSIS itself
    ${ElseIf} $R5 == "/MODULES64="
      StrCpy $Modules64 $R1 "" 11
    ${ElseIf} $R4 == "/MODULES="
      StrCpy $Modules $R1 "" 9
    ${ElseIf} $R4 == "/ROUTING="
      StrCpy $Routing $R1 "" 9
      ${If} $Routing != "all"
      ${AndIf} $Routing != "first"
        StrCpy $R9 "$(MsgBadRouting) $Routing"
        StrCpy $R8 ${EXIT_BAD_OPTION}
        Call Refuse
      ${EndIf}
    ${ElseIf} $R1 == "/DOWNGRADE"
      StrCpy $Downgrade 1
    ${Else}
      StrCpy $R9 "$(MsgUnknownOption) $R1$\r$\n$(MsgOptions)"
      StrCpy $R8 ${EXIT_BAD_OPTION}
      Call Refuse
    ${EndIf}
  ${Loop}
FunctionEnd

Function .onInit
  SetRegView 32
  StrCpy $Modules ""
  StrCpy $Modules64 ""
  StrCpy $Routing ""
  StrCpy $Downgrade 0
  Call ReadOptions

  ; Never over a newer version, unless asked to.
  ClearErrors
  ReadRegStr $0 HKLM "${UNINST_KEY}" "DisplayVersion"
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
  ${AndIf} $Downgrade <> 1
    ${VersionCompare} $0 "${VERSION}" $1
    ${If} $1 = 1
      StrCpy $R9 "$(MsgNewer) $0$\r$\n$(MsgNewerHow)"
      StrCpy $R8 ${EXIT_DOWNGRADE}
      Call Refuse
    ${EndIf}
  ${EndIf}
  ReadRegStr $OldDir HKLM "${UNINST_KEY}" "InstallLocation"
FunctionEnd

; The programs of the program folder: installed, moved away from and
; uninstalled by this one list.
!macro RemovePrograms DIR
  Delete "${DIR}\${COMPANION}"
  Delete "${DIR}\korvan-cli.exe"
  Delete "${DIR}\korvan-config.exe"
  Delete "${DIR}\x64\korvan-cli.exe"
  RMDir "${DIR}\x64"
  Delete "${DIR}\uninstall.exe"
  ; Only when empty: files that others put there stay.
  RMDir "${DIR}"
!macroend

; A value beside the module list in a registry view that this install is
; about to write (DATA not empty): the value found there before the first
; install that wrote it is kept under TAG in the Add/Remove key, for the
; uninstaller to put back. Every view is recorded before any is written,
; since on Windows 7 and later both views are one key.
!macro RecordListValue VIEW NAME DATA TAG
  ${If} ${DATA} != ""
    SetRegView 32
    ReadRegDWORD $0 HKLM "${UNINST_KEY}" "${TAG}Written"
    ${If} $0 <> 1
      SetRegView ${VIEW}
      ClearErrors
      ReadRegStr $1 HKLM "${MODULES_KEY}" "${NAME}"
      StrCpy $2 0
      ${IfNot} ${Errors}
        StrCpy $2 1
      ${EndIf}
      SetRegView 32
      ${If} $2 = 1
        WriteRegStr HKLM "${UNINST_KEY}" "${TAG}Before" $1
      ${EndIf}
      WriteRegDWORD HKLM "${UNINST_KEY}" "${TAG}Written" 1
    ${EndIf}
  ${EndIf}
!macroend

!macro WriteListValue VIEW NAME DATA
  ${If} ${DATA} != ""
    SetRegView ${VIEW}
    WriteRegStr HKLM "${MODULES_KEY}" "${NAME}" ${DATA}
    SetRegView 32
  ${EndIf}
!macroend

!macro RestoreListValue VIEW NAME TAG
  SetRegView 32
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "${TAG}Written"
  ${If} $0 = 1
    ClearErrors
    ReadRegStr $1 HKLM "${UNINST_KEY}" "${TAG}Before"
    StrCpy $2 0
    ${IfNot} ${Errors}
      StrCpy $2 1
    ${EndIf}
    SetRegView ${VIEW}
    ${If} $2 = 1
      WriteRegStr HKLM "${MODULES_KEY}" "${NAME}" $1
    ${Else}
      DeleteRegValue HKLM "${MODULES_KEY}" "${NAME}"
      DeleteRegKey /ifempty HKLM "${MODULES_KEY}"
    ${EndIf}
    SetRegView 32
  ${EndIf}
!macroend

Section "Install"
  SetRegView 32
  ; The running companion of the installed version, wherever it is.
  ${If} $OldDir != ""
  ${AndIf} ${FileExists} "$OldDir\${COMPANION}"
    ExecWait '"$OldDir\${COMPANION}" --stop'
  ${ElseIf} ${FileExists} "$INSTDIR\${COMPANION}"
    ExecWait '"$INSTDIR\${COMPANION}" --stop'
  ${EndIf}
  ; An upgrade into another folder moves the installation: the old folder's
  ; programs and uninstaller go, so that one copy with one uninstaller stays.
  ${If} $OldDir != ""
  ${AndIf} $OldDir != $INSTDIR
    DetailPrint "Moving the installation from $OldDir to $INSTDIR"
    !insertmacro RemovePrograms "$OldDir"
  ${EndIf}

  ; The 32-bit DLL into the 32-bit system folder (SysWOW64 on 64-bit Windows).
  SetOutPath "$SYSDIR"
  File "${BUILD}\${DLL}"
!ifdef BUILD64
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetOutPath "$WINDIR\System32"
    File "${BUILD64}\${DLL}"
    ${EnableX64FSRedirection}
    WriteRegDWORD HKLM "${UNINST_KEY}" "Installed64" 1
  ${EndIf}
!endif

  CreateDirectory "$INSTDIR"
  ; The companion there is started for every user and run elevated by
  ; this installer: users must not be able to change the folder.
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${FOLDER_DACL}", i 1, *p .r1, p 0) i.r0'
  ${If} $0 <> 0
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i.r0'
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r3, p 0) i.r0'
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  ${If} $0 <> 0
    DetailPrint "The access rights of $INSTDIR could not be set (error $0)"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${BUILD}\${COMPANION}"
  File "${BUILD}\korvan-cli.exe"
  File "${BUILD}\korvan-config.exe"
!ifdef BUILD64
  ; The 64-bit korvan-cli sees what a 64-bit application sees (its registry
  ; view, the 64-bit system folder).
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\x64"
    File "${BUILD64}\korvan-cli.exe"
    SetOutPath "$INSTDIR"
  ${EndIf}
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Windows runs the value as a command line: quoted, so that a folder
  ; with blanks names one program.
  ; Once, in the 32-bit view: the 64-bit DLL looks there too.
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${COMPANION}"'

  !insertmacro RecordListValue 32 "${MODULES_VALUE}" $Modules "Modules"
  !insertmacro RecordListValue 32 "${ROUTING_VALUE}" $Routing "Routing"
  ${If} ${RunningX64}
    !insertmacro RecordListValue 64 "${MODULES_VALUE}" $Modules64 "Modules64"
    !insertmacro RecordListValue 64 "${ROUTING_VALUE}" $Routing "Routing64"
  ${EndIf}
  !insertmacro WriteListValue 32 "${MODULES_VALUE}" $Modules
  !insertmacro WriteListValue 32 "${ROUTING_VALUE}" $Routing
  ${If} ${RunningX64}
    !insertmacro WriteListValue 64 "${MODULES_VALUE}" $Modules64
    !insertmacro WriteListValue 64 "${ROUTING_VALUE}" $Routing
    ; Where both views are one key, the 64-bit list has just replaced the
    ; 32-bit one: the value holds both lists then, and each DLL passes over
    ; the libraries of the other architecture.
    ${If} $Modules != ""
    ${AndIf} $Modules64 != ""
    ${AndIf} $Modules != $Modules64
      ReadRegStr $0 HKLM "${MODULES_KEY}" "${MODULES_VALUE}"
      ${If} $0 == $Modules64
        WriteRegStr HKLM "${MODULES_KEY}" "${MODULES_VALUE}" "$Modules $Modules64"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\${COMPANION}"'
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntOp $0 $0 + 200
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetRegView 32
FunctionEnd

Section "Uninstall"
  SetRegView 32
  ${If} ${FileExists} "$INSTDIR\${COMPANION}"
    ExecWait '"$INSTDIR\${COMPANION}" --stop'
  ${EndIf}

  Delete /REBOOTOK "$SYSDIR\${DLL}"
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "Installed64"
  ${If} $0 = 1
  ${AndIf} ${RunningX64}
    ${DisableX64FSRedirection}
    Delete /REBOOTOK "$WINDIR\System32\${DLL}"
    ${EnableX64FSRedirection}
  ${EndIf}

  !insertmacro RemovePrograms "$INSTDIR"

  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ; In the reverse order of the install's writes, so that a key that both
  ; views share gets the value from before the first install.
  ${If} ${RunningX64}
    !insertmacro RestoreListValue 64 "${ROUTING_VALUE}" "Routing64"
    !insertmacro RestoreListValue 64 "${MODULES_VALUE}" "Modules64"
  ${EndIf}
  !insertmacro RestoreListValue 32 "${ROUTING_VALUE}" "Routing"
  !insertmacro RestoreListValue 32 "${MODULES_VALUE}" "Modules"
  SetRegView 32
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
