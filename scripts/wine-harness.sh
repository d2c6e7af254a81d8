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

xvfb_alive() {
  [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null
}
wm_alive() {
  [ -f "$dir/wm.pid" ] && kill -0 "$(cat "$dir/wm.pid")" 2>/dev/null
}

case "$cmd" in
start)
  if ! xvfb_alive; then
    rm -f "$dir/xvfb.display"
    # -displayfd lets the server pick a free display number and report it.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac \
      3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    # Xvfb reports its display once it accepts connections; on a loaded
    # machine that may take long, so the wait ends only with the report or
    # with Xvfb's end (the fixture's TIMEOUT bounds it).
    until [ -s "$dir/xvfb.display" ]; do
      if ! xvfb_alive; then
        echo "Xvfb did not start" >&2
        cat "$dir/xvfb.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    echo "DISPLAY=:$(tr -d '[:space:]' <"$dir/xvfb.display")" >"$dir/env"
  fi
  # shellcheck disable=SC1091
  . "$dir/env"; export DISPLAY
  if [ "${VARDECK_WINDOW_MANAGER:-openbox}" != none ] && ! wm_alive; then
    # Debian's configuration (/etc/xdg/openbox/rc.xml: new windows take the
    # focus, a click focuses, the mouse alone does not) and no session
    # manager; --startup reports it ready once it manages the screen.
    rm -f "$dir/wm.ready"
    setsid openbox --sm-disable --startup "touch $dir/wm.ready" >"$dir/wm.log" 2>&1 </dev/null &
    echo $! >"$dir/wm.pid"
    until [ -f "$dir/wm.ready" ]; do
      if ! wm_alive; then
        echo "the window manager (openbox) did not start" >&2
        cat "$dir/wm.log" >&2
        exit 1
      fi
      sleep 0.05
    done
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
  xvfb_alive
  ;;
stop)
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if wm_alive; then
    kill "$(cat "$dir/wm.pid")" 2>/dev/null || true
  fi
  rm -f "$dir/wm.pid"
  if xvfb_alive; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$dir/xvfb.pid"
  ;;
*)
  echo "usage: wine-harness.sh start|stop|running DIR" >&2
  exit 2
  ;;
esac
