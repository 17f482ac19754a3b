# Sourced by scripts/demo: the router for Linux, libskf_korvan.so, natively.
# The native build's test build of the router keeps every fixed place of the
# library (/etc/korvan, /var/log/korvan) below a folder chosen when it was
# built, $BUILD_DIR/native/test-root, and takes the settings there from the
# user who builds: no root is needed, and no setting of a running process
# moves a place. Two copies of the test vendor (libvendor_a.so and
# libvendor_b.so) stand for two makers; the sample application
# (samples/list_tokens.c) is the program.
linux_root="$BUILD_DIR/native/test-root"
linux_sample="$BUILD_DIR/native/list-tokens"
if [ ! -x "$linux_sample" ]; then
  echo "== Linux: not shown, the native build has no test build of libskf_korvan.so"
  echo "demo step failed: the Linux router's test build ($linux_sample)"
  failed=$((failed + 1))
  return 0 2>/dev/null || true
fi
linux_etc="$linux_root/etc/korvan"
linux_log="$linux_root/var/log/korvan/skf.log"
rm -rf "$linux_etc" "$linux_root/var/log/korvan"
mkdir -p "$linux_etc/modules.d" "$linux_root/var/log/korvan"
chmod 0755 "$linux_root" "$linux_root/etc" "$linux_etc" "$linux_etc/modules.d"
for maker in a b; do
  printf 'module: %s\n' "$BUILD_DIR/native/libvendor_$maker.so" >"$linux_etc/modules.d/maker-$maker.module"
done
chmod 0644 "$linux_etc"/modules.d/*.module
# The sample, as an application runs it; each copy of the test vendor
# reports a token of its own.
linux_run() {
  local rc
  echo "\$ list-tokens"
  set +e
  env TV_DEMO=1 TV_DEMO_TOKEN_libvendor_a=KORVAN-A-0001 TV_DEMO_TOKEN_libvendor_b=KORVAN-B-0001 \
    "$linux_sample"
  rc=$?
  set -e
  [ $rc -eq 0 ] || { echo "demo step failed: list-tokens (exit $rc)"; failed=$((failed + 1)); }
  echo
}
linux_show_log() {
  echo "--- ${linux_log#"$root/"} (message lines) ---"
  if [ -f "$linux_log" ]; then grep -v -e '^Times: \[' -e '^$' "$linux_log" || true; fi
  echo "---"
  echo
  rm -f "$linux_log"
}

echo "== Linux: libskf_korvan.so with two makers' libraries in its modules.d"
echo "   (the router's test build: /etc/korvan and /var/log/korvan below ${linux_root#"$root/"})"
for f in "$linux_etc"/modules.d/*.module; do
  echo "   ${f#"$root/"}: $(cat "$f")"
done
echo "-- first-token mode (the default): the first maker's token"
linux_run
linux_show_log
echo "-- all-token mode (routing: all in its korvan.conf): every maker's token"
echo "routing: all" >"$linux_etc/korvan.conf"
chmod 0644 "$linux_etc/korvan.conf"
linux_run
linux_show_log
rm -rf "$linux_etc" "$linux_root/var/log/korvan"
