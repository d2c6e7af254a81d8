#!/usr/bin/env bash
# Wine harness of one build tree.
#
#   wine-harness.sh start DIR   make DIR/prefix (wineboot -i once), start Xvfb on
#                               a free display with a window manager (openbox)
#                               and a persistent wineserver
#   wine-harness.sh stop DIR    stop the wineserver and Xvfb again
#   wine-harness.sh running DIR exit 0 when the harness of DIR runs, 1 when not
#
# DIR/env holds what scripts/wine-run.sh needs (DISPLAY). Starting twice is a
# no-op (exit 0); stopping a harness that is not running is too.
#
# The display runs a window manager, as a desktop does: windows get their
# title bars (drawn by openbox), and Wine does not wait 2 s in DestroyWindow
# for an activated window to be withdrawn, which it does when no manager
# answers (docs/design.md, what Wine shows). VARDECK_WINDOW_MANAGER=none
# starts the display without one (for comparisons).
set -euo pipefail

cmd=${1:?usage: wine-harness.sh start|stop|running DIR}
dir=${2:?usage: wine-harness.sh start|stop|running DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# server_alive NAME: the server whose process id DIR/NAME.pid holds runs.
server_alive() {
  [ -f "$dir/$1.pid" ] && kill -0 "$(cat "$dir/$1.pid")" 2>/dev/null
}
# wait_started NAME WHAT TEST...: waits until the command TEST... holds (the
# server's own report that it is ready); on a loaded machine that may take
# long, so the wait ends only with the report or with the server's end
# (the fixture's TIMEOUT bounds it). When the server ends first, it fails,
# naming WHAT, with the server's log DIR/NAME.log.
wait_started() {
  local name=$1 what=$2
  shift 2
  until "$@"; do
    if ! server_alive "$name"; then
      echo "$what did not start" >&2
      cat "$dir/$name.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}

case "$cmd" in
start)
  if ! server_alive xvfb; then
    rm -f "$dir/xvfb.display"
    # -displayfd lets the server pick a free display number and report it.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac \
      3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    # Xvfb reports its display once it accepts connections.
    wait_started xvfb Xvfb test -s "$dir/xvfb.display"
    echo "DISPLAY=:$(tr -d '[:space:]' <"$dir/xvfb.display")" >"$dir/env"
  fi
  # shellcheck disable=SC1091
  . "$dir/env"; export DISPLAY
  if [ "${VARDECK_WINDOW_MANAGER:-openbox}" != none ] && ! server_alive wm; then
    # Debian's configuration (/etc/xdg/openbox/rc.xml: new windows take the
    # focus, a click focuses, the mouse alone does not) and no session
    # manager; --startup reports it ready once it manages the screen.
    rm -f "$dir/wm.ready"
    setsid openbox --sm-disable --startup "touch $dir/wm.ready" >"$dir/wm.log" 2>&1 </dev/null &
    echo $! >"$dir/wm.pid"
    wait_started wm "the window manager (openbox)" test -f "$dir/wm.ready"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log" >&2; exit 1; }
    wineserver -w
  fi
  # wineserver exits with 2 when a server already holds this prefix's lock:
  # the harness runs already, which is what start asks for.
  server=0
  wineserver -p </dev/null >"$dir/wineserver.log" 2>&1 || server=$?
  if [ "$server" -ne 0 ] && [ "$server" -ne 2 ]; then
    echo "wineserver -p failed with exit code $server" >&2
    cat "$dir/wineserver.log" >&2
    exit 1
  fi
  # Wait until the server answers, so the first test does not pay for it.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
  ;;
running)
  server_alive xvfb
  ;;
stop)
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  for name in wm xvfb; do
    if server_alive "$name"; then
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
    fi
    rm -f "$dir/$name.pid"
  done
  ;;
*)
  echo "usage: wine-harness.sh start|stop|running DIR" >&2
  exit 2
  ;;
esac
