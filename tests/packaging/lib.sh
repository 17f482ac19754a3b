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
if [ ! -d "$BUILD/wine-template/drive_c" ]; then
  "$(dirname "${BASH_SOURCE[0]}")/../make-wine-template" "$BUILD/wine-template" || exit 1
fi
cp -a "$BUILD/wine-template/." "$WINEPREFIX/"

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
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows/temp -prune -o -path './users/*/Temp' -prune -o \
     -path ./SKF_Korvan.log -prune -o -print | sort)
  for view in 32 64; do
    w reg export 'HKLM\Software\Microsoft\Windows\CurrentVersion' "$(winepath -w "$work/reg.txt")" \
      /reg:$view /y >/dev/null 2>&1
    iconv -f UTF-16LE -t UTF-8 "$work/reg.txt" 2>/dev/null | tr -d '\r'
  done
}
same_as() { diff <(snapshot) "$1" >"$work/diff.txt" || { cat "$work/diff.txt"; return 1; }; }

