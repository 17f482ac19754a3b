# Sourced by scripts/demo: korvan-cli doctor on a broken module list, a
# missing library and one without a required entry point before the test
# vendor. It loads each library itself and writes nothing to the log.
echo "== korvan-cli doctor: why the token is found, with two broken entries before it"
list_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\DetectionTool'
win reg add "$list_key" /v KorvanMultiDevdll /t REG_SZ \
    /d 'missing_vendor.dll test_vendor_nowait.dll vendor_a.dll' /f >/dev/null
cli doctor
win reg add "$list_key" /v KorvanMultiDevdll /t REG_SZ /d 'missing_vendor.dll vendor_a.dll' /f >/dev/null
