# Sourced by scripts/demo: PIN verification with the companion
# keeping the cache. The demo vendor's user PIN is 12345678.
echo "== PIN verification: the companion keeps the PIN cache"
companion="$BUILD_DIR/korvan-companion.exe"
win reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' \
    /v Korvan_CLT /t REG_SZ /d "$(winepath -w "$companion")" /f >/dev/null
win "$companion" &
sleep 3  # it creates the cache at once; this leaves Wine time to start it
echo "-- a given PIN, on standard input: accepted and cached (SKF_VerifyPIN4KV opens no window)"
echo 12345678 | cli verify-pin DEMO_APP --pin-stdin
echo "-- no PIN given: the cached one is used, nothing is asked"
cli verify-pin DEMO_APP
win "$companion" --stop || true
wait || true
echo "-- the log never holds the PIN:"
if [ -f "$log" ] && grep -q 12345678 "$log"; then echo "   found (wrong)"; else echo "   not found"; fi
show_log
