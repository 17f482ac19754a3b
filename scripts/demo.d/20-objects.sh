# Sourced by scripts/demo: what the token holds, read through the DLL's
# forwarding exports, and the trace those calls leave in the log.
echo "== The token's applications, containers and certificates"
cli apps
cli containers DEMO_APP
cli cert DEMO_APP SIGN_CON
show_log
