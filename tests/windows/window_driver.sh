# Drives the window program under Wine for the shell tests (sourced): starts
# it with its boxes answered at once, presses keys in it, waits for a text on
# its standard error, and ends it. Needs WINE and an X display with xdotool.

# window_start EXE LOG: sets window_pid, and window_id (empty when no window
# showed within a minute, or WINDOW_WAIT seconds), the window focused.
window_start() {
  AKTARIM_TEST_AUTO_ANSWER=1 "$WINE" "$1" 2>"$2" &
  window_pid=$!
  window_id=$(timeout "${WINDOW_WAIT:-60}" xdotool search --sync --onlyvisible --class aktarim.exe 2>/dev/null | head -n1 || true)
  if [ -n "$window_id" ]; then
    sleep 1
    timeout 10 xdotool windowfocus --sync "$window_id" 2>/dev/null || true
  fi
}

# window_keys KEY...: presses them in the focused window.
window_keys() { xdotool key "$@" 2>/dev/null || true; }

# window_wait_for TEXT LOG: up to 20 s for TEXT on the window's standard error.
window_wait_for() {
  for _ in $(seq 100); do grep -q "$1" "$2" && break; sleep 0.2; done
}

window_stop() {
  kill "$window_pid" 2>/dev/null || true
  "$WINE" taskkill /f /im Aktarim.exe >/dev/null 2>&1 || true
  wait "$window_pid" 2>/dev/null || true
}
