; The installer of SKF_USBKeyAPI_Korvan.dll, its companion and its tools.
;
;   makensis -DVERSION=1.0.0 -DBUILD=<32-bit build folder>
;            [-DBUILD64=<64-bit build folder>] -DOUTFILE=<setup.exe> korvan.nsi
; with the registry names of support/names.h as defines (cmake/make_installer.cmake
; passes them) and those of companion/companion.h that name the companion's
; instance.
;
; Options for unattended deployment:
;   /S                silent
;   /MODULES="..."    the module list value KorvanMultiDevdll, 32-bit registry view
;   /MODULES64="..."  the same in the 64-bit view (64-bit Windows only)
;   /ROUTING=all|first  the routing mode value beside the module list, both views
;   /LOGLEVEL=0|1|2   the log level value beside the module list, both views
;   /LOGDIR=FOLDER    the log goes into FOLDER (made with access rights of its
;                     own); its file's path is written beside the module list
;   /DOWNGRADE        install over a newer installed version
;   /D=FOLDER         the program folder (last on the command line)
; Module lists are checked as korvan-config checks its entries: an entry that
; is not a DLL (what is left of a path with a blank, which the DLL splits
; there), longer than a path field or beyond the 24th is refused.
; An option written whole in quotes ("/MODULES=a b", "/D=C:\x y") is taken
; too: that is how a Unix shell's arguments reach the installer through wine.
;
; Exit codes: 0 installed, 1 cancelled by the user, 2 an unknown option or
; value, 3 a newer version is installed (without /DOWNGRADE), 4 the program
; or log folder exists and belongs to another account (or holds files of
; others), 3010 installed, and files that were in use are replaced when
; Windows restarts.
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
!include "nsDialogs.nsh"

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
; above it, and Administrators its owner: Administrators and SYSTEM full
; control, Users read and execute.
!define FOLDER_SD "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
; The log folder's: Users may add files to it and write, rename and delete
; its files (every user's process writes the log and rotates it), but make
; no folder in it, so no junction or folder can take the log's names.
!define LOGDIR_SD "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1000a3;;;BU)(A;OIIO;0x13019f;;;BU)"
!define EXIT_BAD_OPTION 2
!define EXIT_DOWNGRADE 3
!define EXIT_FOLDER 4
!define EXIT_RESTART 3010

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
Page custom SettingsPage SettingsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString MsgUnknownOption ${LANG_ENGLISH} "Unknown option:"
LangString MsgUnknownOption ${LANG_SIMPCHINESE} "无法识别的选项："
LangString MsgOptions ${LANG_ENGLISH} "Options: /S /MODULES=... /MODULES64=... /ROUTING=all|first /LOGLEVEL=0|1|2 /LOGDIR=FOLDER /DOWNGRADE /D=FOLDER"
LangString MsgOptions ${LANG_SIMPCHINESE} "可用选项：/S /MODULES=... /MODULES64=... /ROUTING=all|first /LOGLEVEL=0|1|2 /LOGDIR=文件夹 /DOWNGRADE /D=文件夹"
LangString MsgBadLogLevel ${LANG_ENGLISH} "/LOGLEVEL= takes 0, 1 or 2, not:"
LangString MsgBadLogLevel ${LANG_SIMPCHINESE} "/LOGLEVEL= 只能是 0、1 或 2，而不是："
LangString MsgBadLogDir ${LANG_ENGLISH} "/LOGDIR= takes a full local path (such as C:\KorvanLog) short enough for the log file name, not:"
LangString MsgBadLogDir ${LANG_SIMPCHINESE} "/LOGDIR= 须为本机的完整路径（如 C:\KorvanLog），且加上日志文件名后不超长，而不是："
LangString MsgNoEntry ${LANG_ENGLISH} "holds no entry"
LangString MsgNoEntry ${LANG_SIMPCHINESE} "没有任何条目"
LangString MsgNotDll ${LANG_ENGLISH} "is not a DLL name or path: the DLL splits the list at blanks, so a path with a blank is read as several entries. Give the folder by its 8.3 short name (dir /x shows it) or use a folder without blanks."
LangString MsgNotDll ${LANG_SIMPCHINESE} "不是 DLL 的名称或路径：DLL 在空格处拆分列表，含空格的路径会被读成几个条目。请用文件夹的 8.3 短名（dir /x 可查看），或改用不含空格的文件夹。"
LangString MsgTooLong ${LANG_ENGLISH} "is longer than 259 characters: the DLL would skip it."
LangString MsgTooLong ${LANG_SIMPCHINESE} "超过 259 个字符：DLL 会跳过它。"
LangString MsgTooMany ${LANG_ENGLISH} "goes beyond 24 entries: the DLL would ignore it."
LangString MsgTooMany ${LANG_SIMPCHINESE} "超出 24 个条目：DLL 会忽略它。"
LangString MsgEntry ${LANG_ENGLISH} "entry"
LangString MsgEntry ${LANG_SIMPCHINESE} "条目"
LangString MsgIgnored64 ${LANG_ENGLISH} "/MODULES64= ignored: this Windows is 32-bit and has no 64-bit registry view."
LangString MsgIgnored64 ${LANG_SIMPCHINESE} "已忽略 /MODULES64=：此 Windows 为 32 位，没有 64 位注册表视图。"
LangString MsgFolderOwner ${LANG_ENGLISH} "The folder exists and belongs to another account, which could change the programs put there. Remove it or choose another folder:"
LangString MsgFolderOwner ${LANG_SIMPCHINESE} "该文件夹已存在且属于其他帐户，该帐户可以更改放在其中的程序。请删除它或选择其他文件夹："
LangString MsgFolderForeign ${LANG_ENGLISH} "The folder holds files that are not this product's; empty it or choose another folder:"
LangString MsgFolderForeign ${LANG_SIMPCHINESE} "该文件夹中有不属于本产品的文件；请清空它或选择其他文件夹："
LangString MsgFolderAcl ${LANG_ENGLISH} "The access rights of the folder could not be set (error"
LangString MsgFolderAcl ${LANG_SIMPCHINESE} "无法设置该文件夹的访问权限（错误"
LangString MsgRestart ${LANG_ENGLISH} "Installed; a restart is needed: files in use are replaced when Windows restarts. Until then the installed version stays"
LangString MsgRestart ${LANG_SIMPCHINESE} "已安装，需要重新启动：正在使用的文件将在 Windows 重新启动时替换。在此之前仍为已安装的版本"
LangString PageTitle ${LANG_ENGLISH} "Token libraries"
LangString PageTitle ${LANG_SIMPCHINESE} "USBKey 厂商库"
LangString PageText ${LANG_ENGLISH} "The makers' SKF libraries, separated by blanks (names or paths without blanks). Leave empty to keep the list the computer has."
LangString PageText ${LANG_SIMPCHINESE} "各厂商的 SKF 库，以空格分隔（不含空格的名称或路径）。留空则保留本机现有的列表。"
LangString PageList32 ${LANG_ENGLISH} "For 32-bit applications:"
LangString PageList32 ${LANG_SIMPCHINESE} "供 32 位应用程序使用："
LangString PageList64 ${LANG_ENGLISH} "For 64-bit applications:"
LangString PageList64 ${LANG_SIMPCHINESE} "供 64 位应用程序使用："
LangString PageRouting ${LANG_ENGLISH} "Routing:"
LangString PageRouting ${LANG_SIMPCHINESE} "路由方式："
LangString PageRoutingKeep ${LANG_ENGLISH} "keep the current setting"
LangString PageRoutingKeep ${LANG_SIMPCHINESE} "保留当前设置"
LangString PageRoutingFirst ${LANG_ENGLISH} "first: the first library that reports a token"
LangString PageRoutingFirst ${LANG_SIMPCHINESE} "first：第一个报告 USBKey 的库"
LangString PageRoutingAll ${LANG_ENGLISH} "all: every token of every library"
LangString PageRoutingAll ${LANG_SIMPCHINESE} "all：所有库的全部 USBKey"
LangString MsgBadRouting ${LANG_ENGLISH} "/ROUTING= takes all or first, not:"
LangString MsgBadRouting ${LANG_SIMPCHINESE} "/ROUTING= 只能是 all 或 first，而不是："
LangString MsgNewer ${LANG_ENGLISH} "A newer version is installed:"
LangString MsgNewer ${LANG_SIMPCHINESE} "已安装更新的版本："
LangString MsgNewerHow ${LANG_ENGLISH} "This installer has version ${VERSION}. To install it anyway, run it with /DOWNGRADE."
LangString MsgNewerHow ${LANG_SIMPCHINESE} "本安装程序的版本为 ${VERSION}。如仍要安装，请加 /DOWNGRADE 选项运行。"

Var Modules
Var Modules64
Var Routing
Var LogLevel
Var LogDir
Var Downgrade
Var OldDir
Var OldVersion
Var ListField
Var List64Field
Var RoutingField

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

; What is wrong with a module list, as the DLL will read it (split at
; blanks), or nothing: in $R9, for the list on the stack below its option's
; name. An entry must end in .dll, so that what is left of a path with a
; blank is caught; the limits are those of the DLL.
Function CheckList
  Exch $1  ; the option's name
  Exch
  Exch $0  ; the list
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $R9 ""
  StrLen $7 $0
  StrCpy $2 0   ; position
  StrCpy $3 0   ; entries so far
  StrCpy $4 ""  ; the entry being read
  ${Do}
    ${If} $2 < $7
      StrCpy $5 $0 1 $2
    ${Else}
      StrCpy $5 " "
    ${EndIf}
    ${If} $5 == " "
      ${If} $4 != ""
        IntOp $3 $3 + 1
        StrLen $6 $4
        ${If} $6 > ${MODULE_ENTRY_MAX}
          StrCpy $R9 "$1 $(MsgEntry) $3 $\"$4$\" $(MsgTooLong)"
        ${ElseIf} $3 > ${MODULE_LIST_MAX}
          StrCpy $R9 "$1 $(MsgEntry) $3 $\"$4$\" $(MsgTooMany)"
        ${Else}
          StrCpy $6 $4 "" -4
          ${If} $6 != ".dll"
            StrCpy $R9 "$1 $(MsgEntry) $3 $\"$4$\" $(MsgNotDll)"
          ${EndIf}
        ${EndIf}
        ${IfThen} $R9 != "" ${|} ${ExitDo} ${|}
        StrCpy $4 ""
      ${EndIf}
      ${IfThen} $2 >= $7 ${|} ${ExitDo} ${|}
    ${Else}
      StrCpy $4 "$4$5"
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  ${If} $R9 == ""
  ${AndIf} $3 = 0
    StrCpy $R9 "$1 $(MsgNoEntry)"
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
FunctionEnd

; Refuses a module list (on the stack below its option's name) that the
; DLL would not read as given: exit code 2 and the entry named.
Function RefuseBadList
  Call CheckList
  ${If} $R9 != ""
    StrCpy $R8 ${EXIT_BAD_OPTION}
    Call Refuse
  ${EndIf}
FunctionEnd

; The log folder on the stack as the log's full path will need it: a full
; local path ("X:\..."), without a trailing backslash, short enough for the
; file name after it; replaced by nothing when it is not.
Function CheckLogDir
  Exch $0
  Push $1
  ${Do}
    StrCpy $1 $0 1 -1
    ${IfThen} $1 != "\" ${|} ${ExitDo} ${|}
    StrCpy $0 $0 -1
  ${Loop}
  StrCpy $1 $0 2 1
  ${If} $1 != ":\"
    StrCpy $0 ""
  ${Else}
    StrCpy $1 $0 1
    ${If} $1 S< "A"
    ${OrIf} $1 S> "z"
      StrCpy $0 ""
    ${EndIf}
  ${EndIf}
  ${WordFind} "$0" "/" "E*" $1
  ${IfNot} ${Errors}
    StrCpy $0 ""
  ${EndIf}
  ${WordFind} "$0" "\.." "E*" $1
  ${IfNot} ${Errors}
    StrCpy $0 ""
  ${EndIf}
  StrLen $1 "$0\${KORVAN_LOG_FILE_NAME}"
  ${IfThen} $1 > 259 ${|} StrCpy $0 "" ${|}
  Pop $1
  Exch $0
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
    StrCpy $R7 $R1 8
    StrCpy $R6 $R1 10
    ${If} $R1 S== "/S"
    ${OrIf} $R1 S== "/NCRC"
      ; read by NSIS itself
    ${ElseIf} $R5 == "/MODULES64="
      StrCpy $Modules64 $R1 "" 11
      Push $Modules64
      Push "/MODULES64="
      Call RefuseBadList
    ${ElseIf} $R4 == "/MODULES="
      StrCpy $Modules $R1 "" 9
      Push $Modules
      Push "/MODULES="
      Call RefuseBadList
    ${ElseIf} $R4 == "/ROUTING="
      StrCpy $Routing $R1 "" 9
      ${If} $Routing != "all"
      ${AndIf} $Routing != "first"
        StrCpy $R9 "$(MsgBadRouting) $Routing"
        StrCpy $R8 ${EXIT_BAD_OPTION}
        Call Refuse
      ${EndIf}
    ${ElseIf} $R6 == "/LOGLEVEL="
      StrCpy $LogLevel $R1 "" 10
      ${If} $LogLevel S!= "0"
      ${AndIf} $LogLevel S!= "1"
      ${AndIf} $LogLevel S!= "2"
        StrCpy $R9 "$(MsgBadLogLevel) $LogLevel"
        StrCpy $R8 ${EXIT_BAD_OPTION}
        Call Refuse
      ${EndIf}
    ${ElseIf} $R7 == "/LOGDIR="
      StrCpy $LogDir $R1 "" 8
      Push $LogDir
      Call CheckLogDir
      Pop $LogDir
      ${If} $LogDir == ""
        StrCpy $R9 "$(MsgBadLogDir) $R1"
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
  StrCpy $LogLevel ""
  StrCpy $LogDir ""
  StrCpy $Downgrade 0
  Call ReadOptions
  ${IfNot} ${RunningX64}
  ${AndIf} $Modules64 != ""
    StrCpy $R9 "$(MsgIgnored64)"
    Call ConsoleLine
    StrCpy $Modules64 ""
  ${EndIf}

  ; Never over a newer version, unless asked to.
  ClearErrors
  ReadRegStr $OldVersion HKLM "${UNINST_KEY}" "DisplayVersion"
  ${IfNot} ${Errors}
  ${AndIf} $OldVersion != ""
  ${AndIf} $Downgrade <> 1
    ${VersionCompare} $OldVersion "${VERSION}" $1
    ${If} $1 = 1
      StrCpy $R9 "$(MsgNewer) $OldVersion$\r$\n$(MsgNewerHow)"
      StrCpy $R8 ${EXIT_DOWNGRADE}
      Call Refuse
    ${EndIf}
  ${EndIf}
  ReadRegStr $OldDir HKLM "${UNINST_KEY}" "InstallLocation"
FunctionEnd

; The page of the interactive install for the module lists and the routing
; mode; what the command line gave is shown, and an empty field keeps what
; the computer has.
Function SettingsPage
  !insertmacro MUI_HEADER_TEXT "$(PageTitle)" ""
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 20u "$(PageText)"
  Pop $0
  ${NSD_CreateLabel} 0 24u 100% 10u "$(PageList32)"
  Pop $0
  ${NSD_CreateText} 0 35u 100% 12u $Modules
  Pop $ListField
  StrCpy $List64Field ""
  ${If} ${RunningX64}
    ${NSD_CreateLabel} 0 52u 100% 10u "$(PageList64)"
    Pop $0
    ${NSD_CreateText} 0 63u 100% 12u $Modules64
    Pop $List64Field
  ${EndIf}
  ${NSD_CreateLabel} 0 82u 30% 10u "$(PageRouting)"
  Pop $0
  ${NSD_CreateDropList} 30% 80u 70% 60u ""
  Pop $RoutingField
  ${NSD_CB_AddString} $RoutingField "$(PageRoutingKeep)"
  ${NSD_CB_AddString} $RoutingField "$(PageRoutingFirst)"
  ${NSD_CB_AddString} $RoutingField "$(PageRoutingAll)"
  ${If} $Routing == "${ROUTING_FIRST}"
    ${NSD_CB_SelectString} $RoutingField "$(PageRoutingFirst)"
  ${ElseIf} $Routing == "${ROUTING_ALL}"
    ${NSD_CB_SelectString} $RoutingField "$(PageRoutingAll)"
  ${Else}
    ${NSD_CB_SelectString} $RoutingField "$(PageRoutingKeep)"
  ${EndIf}
  nsDialogs::Show
FunctionEnd

; Takes the page's fields, checked as the command line's options are: a
; list the DLL would not read as given keeps the page open.
Function SettingsPageLeave
  ${NSD_GetText} $ListField $Modules
  ${If} $Modules != ""
    Push $Modules
    Push "$(PageList32)"
    Call CheckList
    ${If} $R9 != ""
      MessageBox MB_ICONSTOP|MB_OK "$R9"
      Abort
    ${EndIf}
  ${EndIf}
  ${If} $List64Field != ""
    ${NSD_GetText} $List64Field $Modules64
    ${If} $Modules64 != ""
      Push $Modules64
      Push "$(PageList64)"
      Call CheckList
      ${If} $R9 != ""
        MessageBox MB_ICONSTOP|MB_OK "$R9"
        Abort
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${NSD_GetText} $RoutingField $0
  ${If} $0 == "$(PageRoutingFirst)"
    StrCpy $Routing "${ROUTING_FIRST}"
  ${ElseIf} $0 == "$(PageRoutingAll)"
    StrCpy $Routing "${ROUTING_ALL}"
  ${Else}
    StrCpy $Routing ""
  ${EndIf}
FunctionEnd

; Makes the running companion end, by its instance: the stop event that
; "korvan-companion --stop" sets, then a wait for the instance's mutex and
; its process (found by its window), so that its file can be replaced. No
; program is run: the folder it is in may not be ours to trust.
!macro StopCompanionFunction PREFIX
Function ${PREFIX}StopCompanion
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${KORVAN_COMPANION_INSTANCE}") p.r1'
  System::Call 'kernel32::OpenEventW(i 2, i 0, w "${KORVAN_COMPANION_STOP}") p.r2'
  ${If} $1 <> 0
  ${AndIf} $2 <> 0
    StrCpy $4 0
    System::Call 'user32::FindWindowW(w "${KORVAN_COMPANION_WINDOW_CLASS}", p 0) p.r3'
    ${If} $3 <> 0
      System::Call 'user32::GetWindowThreadProcessId(p r3, *i .r5) i'
      System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r5) p.r4'
    ${EndIf}
    DetailPrint "Stopping the running companion"
    System::Call 'kernel32::SetEvent(p r2)'
    System::Call 'kernel32::WaitForSingleObject(p r1, i ${KORVAN_COMPANION_STOP_WAIT_MS}) i.r6'
    ${If} $6 = 0
    ${OrIf} $6 = 0x80
      System::Call 'kernel32::ReleaseMutex(p r1)'
    ${EndIf}
    ${If} $4 <> 0
      System::Call 'kernel32::WaitForSingleObject(p r4, i ${KORVAN_COMPANION_STOP_WAIT_MS})'
      System::Call 'kernel32::CloseHandle(p r4)'
    ${EndIf}
  ${EndIf}
  ${If} $1 <> 0
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  ${If} $2 <> 0
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro StopCompanionFunction ""
!insertmacro StopCompanionFunction "un."

; Makes the folder $R0 ours before anything is put in it: a folder that
; exists must be owned by Administrators, SYSTEM or the account running
; this installer (an administrator), or the install is refused (exit 4,
; the folder named); then Administrators become its owner and it gets the
; protected security descriptor $R1. A folder that does not exist is made.
Function SecureFolder
  ${If} ${FileExists} "$R0\*.*"
    System::Call 'advapi32::GetNamedSecurityInfoW(w R0, i 1, i 1, *p .r1, p 0, p 0, p 0, *p .r2) i.r0'
    StrCpy $3 0
    ${If} $0 = 0
      System::Call 'advapi32::IsWellKnownSid(p r1, i 26) i.r3'
      ${If} $3 = 0
        System::Call 'advapi32::IsWellKnownSid(p r1, i 22) i.r3'
      ${EndIf}
      ${If} $3 = 0
        System::Call 'kernel32::GetCurrentProcess() p.r4'
        System::Call 'advapi32::OpenProcessToken(p r4, i 8, *p .r4) i.r0'
        ${If} $0 <> 0
          System::Alloc 512
          Pop $5
          System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r5, i 512, *i .r6) i.r0'
          ${If} $0 <> 0
            System::Call '*$5(p .r6)'
            System::Call 'advapi32::EqualSid(p r1, p r6) i.r3'
          ${EndIf}
          System::Free $5
          System::Call 'kernel32::CloseHandle(p r4)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::LocalFree(p r2)'
    ${EndIf}
    ${If} $3 = 0
      StrCpy $R9 "$(MsgFolderOwner) $R0"
      StrCpy $R8 ${EXIT_FOLDER}
      Call Refuse
    ${EndIf}
  ${Else}
    CreateDirectory "$R0"
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R1, i 1, *p .r1, p 0) i.r0'
  ${If} $0 <> 0
    System::Call 'advapi32::GetSecurityDescriptorOwner(p r1, *p .r5, *i .r6) i.r0'
    System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r2, *p .r3, *i .r4) i.r0'
    ; OWNER, DACL and PROTECTED_DACL: nothing inherited from the folder above.
    System::Call 'advapi32::SetNamedSecurityInfoW(w R0, i 1, i 0x80000005, p r5, p 0, p r3, p 0) i.r0'
    System::Call 'kernel32::LocalFree(p r1)'
  ${Else}
    System::Call 'kernel32::GetLastError() i.r0'
  ${EndIf}
  ${If} $0 <> 0
    StrCpy $R9 "$(MsgFolderAcl) $0): $R0"
    StrCpy $R8 ${EXIT_FOLDER}
    Call Refuse
  ${EndIf}
FunctionEnd

; Whether $1, a name in the program folder $R2 (the folder itself, or its
; x64 folder when $R3 is 1), is one this installer puts there: in $0.
Function IsOurs
  StrCpy $0 0
  ${If} $R3 = 1
    ${IfThen} $1 == "korvan-cli.exe" ${|} StrCpy $0 1 ${|}
  ${Else}
    ${If} $1 == "${COMPANION}"
    ${OrIf} $1 == "korvan-cli.exe"
    ${OrIf} $1 == "korvan-config.exe"
    ${OrIf} $1 == "uninstall.exe"
    ${OrIf} $1 == "x64"
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
  ; A file put in place at the next restart.
  StrCpy $2 $1 "" -4
  ${IfThen} $2 == ".new" ${|} StrCpy $0 1 ${|}
FunctionEnd

; What others put in the program folder $R2 (and its x64 folder): in the
; folder of the installed version it is removed, now that the folder is
; ours alone again; in any other folder that exists the install is refused
; (exit 4, the file named), since those are someone else's files.
Function RemoveForeign
  StrCpy $R3 0
  StrCpy $R4 "$R2"
  ${Do}
    FindFirst $R5 $1 "$R4\*"
    ${DoWhile} $1 != ""
      ${If} $1 != "."
      ${AndIf} $1 != ".."
        Call IsOurs
        ${If} $0 = 0
          ${If} $R2 != $OldDir
            FindClose $R5
            StrCpy $R9 "$(MsgFolderForeign) $R4\$1"
            StrCpy $R8 ${EXIT_FOLDER}
            Call Refuse
          ${EndIf}
          DetailPrint "Removing $R4\$1, which this installer did not put there"
          ${If} ${FileExists} "$R4\$1\*.*"
            RMDir /r /REBOOTOK "$R4\$1"
          ${Else}
            Delete /REBOOTOK "$R4\$1"
          ${EndIf}
        ${EndIf}
      ${EndIf}
      FindNext $R5 $1
    ${Loop}
    FindClose $R5
    ${IfThen} $R3 = 1 ${|} ${ExitDo} ${|}
    StrCpy $R3 1
    StrCpy $R4 "$R2\x64"
    ${IfThen} ${FileExists} "$R4\*.*" ${|} ${Continue} ${|}
    ${ExitDo}
  ${Loop}
FunctionEnd

; The 32-bit system folder by its real path, in $0.
!macro SystemFolder32Function PREFIX
Function ${PREFIX}SystemFolder32
  StrCpy $0 "$SYSDIR"
  ${IfThen} ${RunningX64} ${|} StrCpy $0 "$WINDIR\SysWOW64" ${|}
FunctionEnd
!macroend
!insertmacro SystemFolder32Function ""
!insertmacro SystemFolder32Function "un."

; Puts the file SRC of the build at DEST: written beside it first, then
; moved over it; a file in use (a DLL an application has loaded, a running
; program) is replaced when Windows restarts, and the reboot flag says so.
!macro PutFile SRC DEST
  File "/oname=${DEST}.new" "${SRC}"
  Delete "${DEST}"
  Rename /REBOOTOK "${DEST}.new" "${DEST}"
!macroend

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
; uninstaller to put back; a later install keeps that first one. Every view
; is recorded before any is written, since on Windows 7 and later both
; views are one key. TYPE is Str or DWORD.
!macro RecordListValue VIEW TYPE NAME DATA TAG
  ${If} ${DATA} != ""
    SetRegView 32
    ReadRegDWORD $0 HKLM "${UNINST_KEY}" "${TAG}Written"
    ${If} $0 <> 1
      SetRegView ${VIEW}
      ClearErrors
      ReadReg${TYPE} $1 HKLM "${MODULES_KEY}" "${NAME}"
      StrCpy $2 0
      ${IfNot} ${Errors}
        StrCpy $2 1
      ${EndIf}
      SetRegView 32
      ${If} $2 = 1
        WriteReg${TYPE} HKLM "${UNINST_KEY}" "${TAG}Before" $1
      ${EndIf}
      WriteRegDWORD HKLM "${UNINST_KEY}" "${TAG}Written" 1
    ${EndIf}
  ${EndIf}
!macroend

!macro WriteListValue VIEW TYPE NAME DATA
  ${If} ${DATA} != ""
    SetRegView ${VIEW}
    WriteReg${TYPE} HKLM "${MODULES_KEY}" "${NAME}" ${DATA}
    SetRegView 32
  ${EndIf}
!macroend

!macro RestoreListValue VIEW TYPE NAME TAG
  SetRegView 32
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "${TAG}Written"
  ${If} $0 = 1
    ClearErrors
    ReadReg${TYPE} $1 HKLM "${UNINST_KEY}" "${TAG}Before"
    StrCpy $2 0
    ${IfNot} ${Errors}
      StrCpy $2 1
    ${EndIf}
    SetRegView ${VIEW}
    ${If} $2 = 1
      WriteReg${TYPE} HKLM "${MODULES_KEY}" "${NAME}" $1
    ${Else}
      DeleteRegValue HKLM "${MODULES_KEY}" "${NAME}"
      DeleteRegKey /ifempty HKLM "${MODULES_KEY}"
    ${EndIf}
    SetRegView 32
  ${EndIf}
!macroend

; The entries of the list $R4 whose DLL is of the other architecture than
; the list $R5 is for ($R6: 64 when $R5 holds the 64-bit entries), in $R7:
; what a list given for one view keeps of the other view's entries, where
; both views are one key. An entry is taken as a path, or else as a name
; in that architecture's system folder; one that cannot be read goes.
Function OtherArchEntries
  StrCpy $R7 ""
  StrLen $7 $R4
  StrCpy $8 0
  StrCpy $9 ""
  ${Do}
    ${If} $8 < $7
      StrCpy $0 $R4 1 $8
    ${Else}
      StrCpy $0 " "
    ${EndIf}
    ${If} $0 == " "
      ${If} $9 != ""
        ; The machine the other architecture's DLL must have.
        ${If} $R6 = 64
          StrCpy $3 0x14c
          StrCpy $5 "$WINDIR\SysWOW64"
        ${Else}
          StrCpy $3 0x8664
          StrCpy $5 "$WINDIR\System32"
        ${EndIf}
        StrCpy $4 "$9"
        ${WordFind} "$9" "\" "E*" $1
        ${If} ${Errors}
          StrCpy $4 "$5\$9"
        ${EndIf}
        ${DisableX64FSRedirection}
        StrCpy $6 0
        ClearErrors
        FileOpen $1 "$4" r
        ${IfNot} ${Errors}
          FileSeek $1 0x3c
          FileReadWord $1 $2
          FileSeek $1 $2
          FileReadWord $1 $2
          ${If} $2 = 0x4550
            FileReadWord $1 $2
            FileReadWord $1 $2
            ${IfThen} $2 = $3 ${|} StrCpy $6 1 ${|}
          ${EndIf}
          FileClose $1
        ${EndIf}
        ${EnableX64FSRedirection}
        ${WordFind} " $R5 " " $9 " "E*" $1
        ${If} $6 = 1
        ${AndIf} ${Errors}
          StrCpy $R7 "$R7 $9"
        ${EndIf}
        StrCpy $9 ""
      ${EndIf}
      ${IfThen} $8 >= $7 ${|} ${ExitDo} ${|}
    ${Else}
      StrCpy $9 "$9$0"
    ${EndIf}
    IntOp $8 $8 + 1
  ${Loop}
  StrCpy $R7 $R7 "" 1
FunctionEnd

Section "Install"
  SetRegView 32
  ; The running companion of the installed version, wherever it is, stopped
  ; by its instance before its program is replaced.
  Call StopCompanion

  ; The program folder becomes ours before anything is put in it, then
  ; what others put there goes (or the install stops).
  StrCpy $R0 "$INSTDIR"
  StrCpy $R1 "${FOLDER_SD}"
  Call SecureFolder
  StrCpy $R2 "$INSTDIR"
  Call RemoveForeign
  ${If} $LogDir != ""
    StrCpy $R0 "$LogDir"
    StrCpy $R1 "${LOGDIR_SD}"
    ${IfNot} ${FileExists} "$LogDir\*.*"
      WriteRegStr HKLM "${UNINST_KEY}" "LogDirMade" "$LogDir"
    ${EndIf}
    Call SecureFolder
  ${EndIf}

  ; An upgrade into another folder moves the installation: the old folder's
  ; programs and uninstaller go, so that one copy with one uninstaller stays.
  ${If} $OldDir != ""
  ${AndIf} $OldDir != $INSTDIR
    DetailPrint "Moving the installation from $OldDir to $INSTDIR"
    !insertmacro RemovePrograms "$OldDir"
  ${EndIf}

  ; The 32-bit DLL into the 32-bit system folder (SysWOW64 on 64-bit
  ; Windows), named by its real path: a replacement at the restart is done
  ; by a 64-bit Windows, for which system32 is the 64-bit folder.
  Call SystemFolder32
  SetOutPath "$0"
  !insertmacro PutFile "${BUILD}\${DLL}" "$0\${DLL}"
!ifdef BUILD64
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetOutPath "$WINDIR\System32"
    !insertmacro PutFile "${BUILD64}\${DLL}" "$WINDIR\System32\${DLL}"
    ${EnableX64FSRedirection}
    WriteRegDWORD HKLM "${UNINST_KEY}" "Installed64" 1
  ${EndIf}
!endif

  SetOutPath "$INSTDIR"
  !insertmacro PutFile "${BUILD}\${COMPANION}" "$INSTDIR\${COMPANION}"
  !insertmacro PutFile "${BUILD}\korvan-cli.exe" "$INSTDIR\korvan-cli.exe"
  !insertmacro PutFile "${BUILD}\korvan-config.exe" "$INSTDIR\korvan-config.exe"
!ifdef BUILD64
  ; The 64-bit korvan-cli sees what a 64-bit application sees (its registry
  ; view, the 64-bit system folder).
  ${If} ${RunningX64}
    CreateDirectory "$INSTDIR\x64"
    !insertmacro PutFile "${BUILD64}\korvan-cli.exe" "$INSTDIR\x64\korvan-cli.exe"
  ${EndIf}
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Windows runs the value as a command line: quoted, so that a folder
  ; with blanks names one program.
  ; Once, in the 32-bit view: the 64-bit DLL looks there too.
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${COMPANION}"'

  ; Where both views are one key (Windows 7 and later, Wine), one value
  ; holds both lists, and each DLL passes over the libraries of the other
  ; architecture: a list given for one view keeps the other's entries.
  StrCpy $R0 0
  ${If} ${RunningX64}
    SetRegView 64
    ClearErrors
    ReadRegStr $R5 HKLM "${MODULES_KEY}" "${MODULES_VALUE}"
    SetRegView 32
    ReadRegStr $R4 HKLM "${MODULES_KEY}" "${MODULES_VALUE}"
    ${If} $R4 S== $R5
      StrCpy $R0 1
    ${EndIf}
  ${EndIf}
  ${If} $R0 = 1
    ${If} $Modules != ""
    ${AndIf} $Modules64 == ""
      StrCpy $R5 $Modules
      StrCpy $R6 32
      Call OtherArchEntries
      ${IfThen} $R7 != "" ${|} StrCpy $Modules "$Modules $R7" ${|}
    ${ElseIf} $Modules == ""
    ${AndIf} $Modules64 != ""
      StrCpy $R5 $Modules64
      StrCpy $R6 64
      Call OtherArchEntries
      StrCpy $Modules $Modules64
      ${IfThen} $R7 != "" ${|} StrCpy $Modules "$R7 $Modules64" ${|}
    ${ElseIf} $Modules != ""
    ${AndIf} $Modules != $Modules64
      StrCpy $Modules "$Modules $Modules64"
    ${EndIf}
    ; The one value, written once.
    StrCpy $Modules64 ""
  ${EndIf}

  !insertmacro RecordListValue 32 Str "${MODULES_VALUE}" $Modules "Modules"
  !insertmacro RecordListValue 32 Str "${ROUTING_VALUE}" $Routing "Routing"
  !insertmacro RecordListValue 32 DWORD "${LOG_LEVEL_VALUE}" $LogLevel "LogLevel"
  !insertmacro RecordListValue 32 Str "${LOG_PATH_VALUE}" $LogDir "LogPath"
  ${If} ${RunningX64}
    !insertmacro RecordListValue 64 Str "${MODULES_VALUE}" $Modules64 "Modules64"
    !insertmacro RecordListValue 64 Str "${ROUTING_VALUE}" $Routing "Routing64"
    !insertmacro RecordListValue 64 DWORD "${LOG_LEVEL_VALUE}" $LogLevel "LogLevel64"
    !insertmacro RecordListValue 64 Str "${LOG_PATH_VALUE}" $LogDir "LogPath64"
  ${EndIf}
  !insertmacro WriteListValue 32 Str "${MODULES_VALUE}" $Modules
  !insertmacro WriteListValue 32 Str "${ROUTING_VALUE}" $Routing
  !insertmacro WriteListValue 32 DWORD "${LOG_LEVEL_VALUE}" $LogLevel
  !insertmacro WriteListValue 32 Str "${LOG_PATH_VALUE}" $LogDir
  ${If} ${RunningX64}
    !insertmacro WriteListValue 64 Str "${MODULES_VALUE}" $Modules64
    !insertmacro WriteListValue 64 Str "${ROUTING_VALUE}" $Routing
    !insertmacro WriteListValue 64 DWORD "${LOG_LEVEL_VALUE}" $LogLevel
    !insertmacro WriteListValue 64 Str "${LOG_PATH_VALUE}" $LogDir
  ${EndIf}

  ; Until files in use are replaced at the restart, the entry shows the
  ; version that is on disk; the restart's first logon writes the new one.
  StrCpy $0 "${VERSION}"
  ${If} ${RebootFlag}
  ${AndIf} $OldVersion != ""
    StrCpy $0 $OldVersion
    WriteRegStr HKLM "${KORVAN_RUNONCE_KEY}" "${KORVAN_RUNONCE_VALUE}" \
      '"$SYSDIR\reg.exe" add "HKLM\${UNINST_KEY}" /v DisplayVersion /t REG_SZ /d ${VERSION} /reg:32 /f'
  ${EndIf}
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "$0"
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
  ${If} ${RebootFlag}
    StrCpy $R9 "$(MsgRestart) $OldVersion."
    DetailPrint "$R9"
    Call ConsoleLine
    SetErrorLevel ${EXIT_RESTART}
  ${EndIf}
SectionEnd

Function un.onInit
  SetRegView 32
FunctionEnd

Section "Uninstall"
  SetRegView 32
  Call un.StopCompanion

  Call un.SystemFolder32
  Delete /REBOOTOK "$0\${DLL}"
  ReadRegDWORD $0 HKLM "${UNINST_KEY}" "Installed64"
  ${If} $0 = 1
  ${AndIf} ${RunningX64}
    ${DisableX64FSRedirection}
    Delete /REBOOTOK "$WINDIR\System32\${DLL}"
    ${EnableX64FSRedirection}
  ${EndIf}

  !insertmacro RemovePrograms "$INSTDIR"

  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKLM "${KORVAN_RUNONCE_KEY}" "${KORVAN_RUNONCE_VALUE}"
  ; In the reverse order of the install's writes, so that a key that both
  ; views share gets the value from before the first install.
  ${If} ${RunningX64}
    !insertmacro RestoreListValue 64 Str "${LOG_PATH_VALUE}" "LogPath64"
    !insertmacro RestoreListValue 64 DWORD "${LOG_LEVEL_VALUE}" "LogLevel64"
    !insertmacro RestoreListValue 64 Str "${ROUTING_VALUE}" "Routing64"
    !insertmacro RestoreListValue 64 Str "${MODULES_VALUE}" "Modules64"
  ${EndIf}
  !insertmacro RestoreListValue 32 Str "${LOG_PATH_VALUE}" "LogPath"
  !insertmacro RestoreListValue 32 DWORD "${LOG_LEVEL_VALUE}" "LogLevel"
  !insertmacro RestoreListValue 32 Str "${ROUTING_VALUE}" "Routing"
  !insertmacro RestoreListValue 32 Str "${MODULES_VALUE}" "Modules"
  SetRegView 32
  ; The log folder it made, when nothing is left in it (the log stays).
  ReadRegStr $0 HKLM "${UNINST_KEY}" "LogDirMade"
  ${If} $0 != ""
    RMDir "$0"
  ${EndIf}
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
