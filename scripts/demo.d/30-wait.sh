# Sourced by scripts/demo: a wait that sees the demo token plugged in two
# seconds after the program started and pulled two seconds later.
echo "== Waiting for token events: the token is plugged in after 2 s and pulled after 4 s"
export TV_DEMO_INSERT_AFTER_MS=2000 TV_DEMO_REMOVE_AFTER_MS=4000
cli wait 2
unset TV_DEMO_INSERT_AFTER_MS TV_DEMO_REMOVE_AFTER_MS
echo "--- C:\\SKF_Korvan.log: the wait's own lines (each poll also logs its enumeration) ---"
if [ -f "$log" ]; then
  tr -d '\r' < "$log" | grep -e 'WaitForDevEvent' || true
  echo "($(tr -d '\r' < "$log" | grep -c '^SKF_EnumDev_Ex begin') enumerations by the polls)"
fi
echo "---"
echo
clear_log
