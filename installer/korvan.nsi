; The installer of SKF_USBKeyAPI_Korvan.dll, its companion and its tools.
;
;   makensis -DVERSION=1.0.0 -DBUILD=<32-bit build folder>
;            [-DBUILD64=<64-bit build folder>] -DOUTFILE=<setup.exe> korvan.nsi
; with the registry names of support/names.h as defines (cmake/make_installer.cmake
; passes them).
;
; Options for unattended deployment:
;   /S              silent
;   /MODULES="..."  writes the module list value KorvanMultiDevdll
;   /ROUTING=all    writes the routing value KorvanRouting (all or first)
;   /D=FOLDER       the program folder (last on the command line, unquoted)
;
; What it adds, it records under its Add/Remove Programs key, and the
; uninstaller takes away exactly that.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "FileFunc.nsh"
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
!define ROUTING_NAME "${ROUTING_VALUE}"
!define COMPANION "korvan-companion.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\Korvan"
; An upgrade goes where the installed version is.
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

Var Modules
Var Routing

Function .onInit
  SetRegView 32
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/MODULES=" $Modules
  ${If} ${Errors}
    StrCpy $Modules ""
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/ROUTING=" $Routing
  ${If} ${Errors}
    StrCpy $Routing ""
  ${EndIf}
FunctionEnd

; Stops the companion of an installed version before its file is replaced.
Function StopCompanion
  ${If} ${FileExists} "$INSTDIR\${COMPANION}"
    ExecWait '"$INSTDIR\${COMPANION}" --stop'
  ${EndIf}
FunctionEnd

Section "Install"
  SetRegView 32
  Call StopCompanion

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

  SetOutPath "$INSTDIR"
  File "${BUILD}\${COMPANION}"
  File "${BUILD}\korvan-cli.exe"
  File "${BUILD}\korvan-config.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Windows runs the value as a command line: quoted, so that a folder
  ; with blanks names one program.
  ; Once, in the 32-bit view: the 64-bit DLL looks there too.
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${COMPANION}"'

  ; The module list, when given. The value found before the first install
  ; that wrote one is kept, and put back by the uninstaller.
  ${If} $Modules != ""
    ReadRegDWORD $0 HKLM "${UNINST_KEY}" "ModulesWritten"
    ${If} $0 <> 1
      ClearErrors
      ReadRegStr $1 HKLM "${MODULES_KEY}" "${MODULES_VALUE}"
      ${IfNot} ${Errors}
        WriteRegStr HKLM "${UNINST_KEY}" "ModulesBefore" $1
      ${EndIf}
      WriteRegDWORD HKLM "${UNINST_KEY}" "ModulesWritten" 1
    ${EndIf}
    WriteRegStr HKLM "${MODULES_KEY}" "${MODULES_VALUE}" $Modules
  ${EndIf}

  ; The routing mode beside it, when given, kept and put back the same way.
  ${If} $Routing != ""
    ReadRegDWORD $0 HKLM "${UNINST_KEY}" "RoutingWritten"
    ${If} $0 <> 1
      ClearErrors
      ReadRegStr $1 HKLM "${MODULES_KEY}" "${ROUTING_NAME}"
      ${IfNot} ${Errors}
        WriteRegStr HKLM "${UNINST_KEY}" "RoutingBefore" $1
      ${EndIf}
      WriteRegDWORD HKLM "${UNINST_KEY}" "RoutingWritten" 1
    ${EndIf}
    WriteRegStr HKLM "${MODULES_KEY}" "${ROUTING_NAME}" $Routing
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

  Delete "$INSTDIR\${COMPANION}"
  Delete "$INSTDIR\korvan-cli.exe"
  Delete "$INSTDIR\korvan-config.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files that others put there stay.
  RMDir "$INSTDIR"

  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "ModulesWritten"
  ${If} $0 = 1
    ClearErrors
    ReadRegStr $1 HKLM "${UNINST_KEY}" "ModulesBefore"
    ${If} ${Errors}
      DeleteRegValue HKLM "${MODULES_KEY}" "${MODULES_VALUE}"
      DeleteRegKey /ifempty HKLM "${MODULES_KEY}"
    ${Else}
      WriteRegStr HKLM "${MODULES_KEY}" "${MODULES_VALUE}" $1
    ${EndIf}
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "RoutingWritten"
  ${If} $0 = 1
    ClearErrors
    ReadRegStr $1 HKLM "${UNINST_KEY}" "RoutingBefore"
    ${If} ${Errors}
      DeleteRegValue HKLM "${MODULES_KEY}" "${ROUTING_NAME}"
      DeleteRegKey /ifempty HKLM "${MODULES_KEY}"
    ${Else}
      WriteRegStr HKLM "${MODULES_KEY}" "${ROUTING_NAME}" $1
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
