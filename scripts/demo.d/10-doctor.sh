# Sourced by scripts/demo: korvan-cli doctor on a broken module list, a
# missing library and one without a required entry point before the test
# vendor. It loads each library itself and writes nothing to the log. Under
# Wine every program runs elevated, where the doctor only inspects the files
# unless --load is given: the demo gives it, to show the loaded libraries.
echo "== korvan-cli doctor --load: why the token is found, with two broken entries before it"
echo "   (elevated, as everything under Wine, the doctor would only inspect the files without --load)"
list_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\DetectionTool'
win reg add "$list_key" /v KorvanMultiDevdll /t REG_SZ \
    /d 'missing_vendor.dll test_vendor_nowait.dll vendor_a.dll' /f >/dev/null
cli doctor --load
win reg add "$list_key" /v KorvanMultiDevdll /t REG_SZ /d 'missing_vendor.dll vendor_a.dll' /f >/dev/null
