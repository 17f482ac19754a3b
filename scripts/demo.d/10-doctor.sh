# Sourced by scripts/demo: korvan-cli doctor on a broken module list, a
# missing library and one without a required entry point before the test
# vendor. It writes nothing to the log; elevated, as everything is under
# Wine, it reads the libraries from disk instead of loading them.
echo "== korvan-cli doctor: why the token is found, with two broken entries before it"
echo "(Wine runs every program as an administrator, so the doctor only inspects the libraries on disk; 'korvan-cli doctor --load' loads them as it does for a standard user on Windows.)"
list_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\DetectionTool'
win reg add "$list_key" /v KorvanMultiDevdll /t REG_SZ \
    /d 'missing_vendor.dll test_vendor_nowait.dll vendor_a.dll' /f >/dev/null
cli doctor
win reg add "$list_key" /v KorvanMultiDevdll /t REG_SZ /d 'missing_vendor.dll vendor_a.dll' /f >/dev/null
