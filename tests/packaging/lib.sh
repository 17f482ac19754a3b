# Shared by the packaging tests: a Wine prefix of the test's own, copied
# from the template, and checks that name what failed.
# Needs BUILD (the build directory) set by the caller.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  if [ "$failures" -eq 0 ]; then echo "all checks passed"; exit 0; fi
  echo "$failures checks failed"; exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvan-pkg.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A caller that sets WINEARCH=win32 gets a 32-bit Windows, booted here
# (the template is a 64-bit one).
if [ "${WINEARCH:-}" = win32 ]; then
  "$(dirname "${BASH_SOURCE[0]}")/../make-wine-template" "$WINEPREFIX" >/dev/null || exit 1
else
  if [ ! -d "$BUILD/wine-template/drive_c" ]; then
    "$(dirname "${BASH_SOURCE[0]}")/../make-wine-template" "$BUILD/wine-template" || exit 1
  fi
  cp -a "$BUILD/wine-template/." "$WINEPREFIX/"
fi

# A Chinese user interface, with korvan-cli kept in English for the checks
# that read its texts.
w() { env LC_ALL=zh_CN.UTF-8 KORVAN_CLI_LANG=en wine "$@"; }
# Prints a program's output with CRs removed.
wout() { w "$@" 2>/dev/null | tr -d '\r'; }

# Sets the module list that the DLL reads first (32-bit registry view).
set_module_list() {
  w reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\DetectionTool' \
    /v KorvanMultiDevdll /t REG_SZ /d "$1" /f /reg:32 >/dev/null 2>&1
}

# A shared name of support/names.h, its C escapes undone.
shared_name() {
  sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$SRC/support/names.h" | sed 's/\\\\/\\/g'
}

# The data of a registry value under HKEY_LOCAL_MACHINE in a view (32 or
# 64); nothing, and status 1, when the value is not there.
reg_value() {
  local out
  out=$(w reg query "HKLM\\$1" /v "$2" /reg:"$3" 2>/dev/null | tr -d '\r') || return 1
  sed -n "s/^    $2    REG_[A-Z_]*    //p" <<<"$out" | grep . || return 1
}

# Runs a command line as a deployer types it (through a batch file, so that
# its quotes reach the program as written) and waits for every process.
deploy() {
  printf '@%s\r\n' "$1" >"$work/deploy.bat"
  w cmd /c "$(winepath -w "$work/deploy.bat")" >/dev/null 2>&1
  local rc=$?
  timeout 120 wineserver -w
  return $rc
}
# The same, and prints the installer's whole exit code (wine hands only
# its low byte to the shell).
deploy_rc() {
  printf '@%s\r\n@echo %%ERRORLEVEL%%>"%s"\r\n' "$1" "$(winepath -w "$work/rc.txt")" >"$work/deploy.bat"
  w cmd /c "$(winepath -w "$work/deploy.bat")" >"$work/deploy.txt" 2>&1
  timeout 120 wineserver -w
  tr -d '\r\n ' <"$work/rc.txt"
}
# What the prefix holds: the files of drive_c (the log and temporary files
# aside) and, in both registry views, the part of the registry where the
# installer writes (Wine itself rewrites other parts, such as the fonts).
# The log folder the tests give /LOGDIR= and LOGDIR: once the DLL has
# written its log there, the folder stays after a removal, as the log in
# C:\ does, so a snapshot leaves it out with that log.
test_log_folder="Korvan Logs"
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows/temp -prune -o -path './users/*/Temp' -prune -o \
     -path ./SKF_Korvan.log -prune -o -path "./$test_log_folder" -prune -o -print | sort)
  for view in 32 64; do
    w reg export 'HKLM\Software\Microsoft\Windows\CurrentVersion' "$(winepath -w "$work/reg.txt")" \
      /reg:$view /y >/dev/null 2>&1
    iconv -f UTF-16LE -t UTF-8 "$work/reg.txt" 2>/dev/null | tr -d '\r'
  done
}
same_as() { diff <(snapshot) "$1" >"$work/diff.txt" || { cat "$work/diff.txt"; return 1; }; }


# The snapshot without what Windows Installer makes for itself on its first
# run and keeps (its cache folder and its empty bookkeeping keys), without
# the Run key itself, which it removes with its last value as it does with
# every key it wrote into, and without the font names that Wine writes in
# the language of the program it starts.
msi_snapshot() {
  snapshot | grep -v -F '(TrueType)"=' | grep -v -x -e '' -e './windows/Installer' \
    -e '\[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\]' \
    -e '\[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\(\\UpgradeCodes\|\\UserData\(\\S-1-5-18\(\\Components\|\\Products\)\?\)\?\)\?\]'
}
msi_same_as() { diff <(msi_snapshot) "$1" >"$work/diff.txt" || { cat "$work/diff.txt"; return 1; }; }
# msiexec_rc /i|/x PACKAGE PROPERTY...: prints msiexec's exit code; its
# log is C:\msi.log.
msiexec_rc() { deploy_rc "msiexec $1 $2 /qn /l*v C:\\msi.log ${*:3}"; }
msi_log() { tr -d '\r' <"$WINEPREFIX/drive_c/msi.log"; }
