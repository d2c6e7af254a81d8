#!/usr/bin/env bash
# Launcher against NSIS: builds, for each payload, a setup with vdarc
# make-setup from VardeckSetup.exe and an NSIS installer of the same folders
# that the setup unpacks (Debian's makensis: zlib, silent,
# unpacking into a fresh folder under the temporary folder, then starting the
# same stand-in front end with Exec), and times both from start to the front
# end's start under Wine, interleaved (launcher_benchmark compare), beside
# the write-only limit (write_limit.exe: the same files written with no
# inflate). For the demo a second NSIS installer shows the launcher's splash
# picture (resources/splash.bmp) with the Splash plug-in that makensis ships,
# for the shortest time it takes (1 ms), before it unpacks: the like of the
# launcher, which shows its splash while it unpacks (the "splash NSIS"
# columns).
#
#   benchmarks/launcher_vs_nsis.sh [BUILD_DIR [RUNS [MiB [REAL_MiB]]]]
#   QUICK=1 benchmarks/launcher_vs_nsis.sh      # a try in a few minutes
#
# BUILD_DIR is a win32 build tree with launcher_benchmark, write_limit and
# VardeckSetup built (default build/win32; with archive_benchmark too, the
# output ends with where each unpacking thread's time goes and with the
# processor time that unpacking and the write-only limit take, the least
# time either can take on the processors it may use), RUNS the rounds (default 5; each
# round runs every installer once per payload), MiB the size of the
# generated payloads (default 64), REAL_MiB that of the payload of real files
# (default 512):
#   demo       the demo payload as the launcher carries it (16 files, 9 folders)
#   text       as many MiB of text only (zlib packs it about 5:1) as VDIMAGE
#   small      4,000 files of 600 B, 4 a folder, the 1,000 folders in one
#              parent, as VDIMAGE (4,014 files in 1,007 folders in all)
#   many       20,000 files of 1 to 4 KiB in 200 folders, as VDIMAGE
#   real       REAL_MiB of real files of this machine (under /usr: programs,
#              libraries, text, pictures; chosen by sorted path, the same on
#              every run of the same machine) as VDIMAGE
#   generated  (only when named) the unpacking benchmark's mixed payload
# KINDS="demo small ..." in the environment times only those (demo first);
# the default is "demo text small many real". QUICK=1 makes the defaults 2
# rounds, REAL_MiB 64 and KINDS "demo text small": a few minutes.
# The launcher runs with its own number of workers and with one
# (VARDECK_UNPACK_WORKERS=1). After each run the front end is ended without
# its cleanup script, and this script's host process removes the run's files
# (Wine's cleanup of 20,000 files takes minutes; cleanup_time.sh times it).
# OTHER_LAUNCHER=EXE (a launcher built with the same demo payload, say from
# another commit) adds a row "demo-other" for it, interleaved with the rest
# against the same NSIS installers, so that two builds are compared in one
# run. Starts and stops the build tree's Wine harness itself.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build/win32}" && pwd)
quick=${QUICK:-0}
if [ "$quick" = 1 ]; then
  runs=${2:-2}; realMib=${4:-64}; defaultKinds="demo text small"
else
  runs=${2:-5}; realMib=${4:-512}; defaultKinds="demo text small many real"
fi
mib=${3:-64}
read -r -a kinds <<<"${KINDS:-$defaultKinds}"
[ "${kinds[0]}" = demo ] || { echo "KINDS must start with demo" >&2; exit 2; }
work=$build/benchmarks/nsis
# The host vdarc that packed the tree's payload (its host tree may be shared).
host_tools=$(sed -n 's/^VARDECK_HOST_TOOLS_DIR:PATH=//p' "$build/CMakeCache.txt")
vdarc=${host_tools:-$build/host-tools}/vdarc/vdarc
bench=$build/benchmarks/launcher_benchmark.exe
limit=$build/benchmarks/write_limit.exe
launcher=$build/launcher/VardeckSetup.exe
payload=$build/launcher/VardeckSetup_payload
archives=(FUNDA SETUPFUNDA SETUPQUILLET QUILLET VDIMAGE VDVERSION)
other=${OTHER_LAUNCHER:-}
[ -z "$other" ] || other=$(realpath "$other")
for tool in makensis "$vdarc" "$bench" "$limit" "$launcher" ${other:+"$other"}; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

winpath() { echo "Z:${1//\//\\}"; }
run() { "$src/scripts/wine-run.sh" "$build/wine" "$@"; }

"$src/scripts/wine-harness.sh" start "$build/wine"
remover=
finish() {
  [ -z "$remover" ] || kill "$remover" 2>/dev/null || true
  "$src/scripts/wine-harness.sh" stop "$build/wine"
}
trap finish EXIT

rm -rf "$work" && mkdir -p "$work"
# The payload folders: the launcher's own archives unpacked, VDIMAGE
# replaced by a generated archive for the two generated payloads.
for name in "${archives[@]}"; do
  "$vdarc" extract "$payload/$name.vdarc" "$work/demo/$name" >/dev/null
done
# The archives that stay in the executable, for the setups made below.
kept=()
for file in "$payload"/*.vdarc; do
  name=$(basename "$file" .vdarc)
  [[ " ${archives[*]} " == *" $name "* ]] && continue
  kept+=("$name")
  "$vdarc" extract "$file" "$work/kept/$name" >/dev/null
done
if [[ " ${kinds[*]} " == *" real "* ]]; then
  python3 "$src/benchmarks/real_files.py" /usr "$((realMib * 1024 * 1024))" "$work/real-files"
  "$vdarc" pack "$work/real-files" -o "$work/real.vdarc" >/dev/null
fi
for kind in "${kinds[@]:1}"; do
  if [ "$kind" != real ]; then
    mode=mixed; [ "$kind" = generated ] || mode=$kind
    run "$bench" make-payload "$(winpath "$work/$kind.vdarc")" "$mib" "$mode" </dev/null
  fi
  mkdir -p "$work/$kind"
  for name in "${archives[@]}"; do
    [ "$name" = VDIMAGE ] || cp -r "$work/demo/$name" "$work/$kind/$name"
  done
  "$vdarc" extract "$work/$kind.vdarc" "$work/$kind/VDIMAGE" >/dev/null
  # The launcher that carries it, made as a release engineer makes a setup
  # (the kept archives as in the launcher), and its VDIMAGE archive alone
  # for the write-only limit (packed the same way: same entries, same order).
  mkdir -p "$work/$kind-setup"
  cp -al "$work/$kind"/. "$work/$kind-setup/"
  for name in "${kept[@]}"; do cp -al "$work/kept/$name" "$work/$kind-setup/$name"; done
  "$vdarc" make-setup "$launcher" "$work/$kind-setup" -o "$work/$kind-setup.exe" >/dev/null
  "$vdarc" pack "$work/$kind/VDIMAGE" -o "$work/$kind-vdimage.vdarc" >/dev/null
  rm -rf "$work/$kind-setup"
done

# One NSIS installer per payload, and for the demo one more that shows the
# splash picture: Splash.dll, from the installer's plug-in folder, shows
# the picture (its name without ".bmp") for the given milliseconds and
# returns when it has closed it; 1 is the shortest time it shows one.
nsis_script() {  # KIND OUTFILE [splash]
  local kind=$1
  {
    echo 'Unicode true'
    echo 'Name "Vardeck"'
    echo "OutFile \"$2\""
    echo 'SetCompressor zlib'
    echo 'SilentInstall silent'
    echo 'RequestExecutionLevel admin'
    if [ "${3:-}" = splash ]; then
      echo 'Function .onInit'
      echo '  InitPluginsDir'
      echo "  File \"/oname=\$PLUGINSDIR\\splash.bmp\" \"$src/resources/splash.bmp\""
      echo '  splash::show 1 "$PLUGINSDIR\splash"'
      echo '  Pop $0'
      echo 'FunctionEnd'
    fi
    echo 'Section'
    # A fresh folder under the temporary folder.
    echo '  GetTempFileName $0'
    echo '  Delete $0'
    echo '  CreateDirectory $0'
    echo '  SetOutPath $0'
    for name in "${archives[@]}"; do
      echo "  File /r \"$work/$kind/$name/*\""
    done
    echo '  Exec '"'"'"$0\Zelstart.exe" VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized ResourceFile="$EXEPATH"'"'"
    echo 'SectionEnd'
  }
}
for kind in "${kinds[@]}"; do
  nsis_script "$kind" "$work/$kind-nsis.exe" >"$work/$kind.nsi"
  makensis -V2 "$work/$kind.nsi" >/dev/null
done
nsis_script demo "$work/demo-nsis-splash.exe" splash >"$work/demo-splash.nsi"
makensis -V2 "$work/demo-splash.nsi" >/dev/null

echo "makensis $(makensis -VERSION); $runs rounds; sizes:"
for kind in "${kinds[@]}"; do
  kb=$(du -sk --apparent-size "$work/$kind" | cut -f1)
  files=$(find "$work/$kind" -type f | wc -l)
  folders=$(find "$work/$kind" -mindepth 1 -type d | wc -l)
  echo "  $kind: $(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb / 1024 }') MiB unpacked," \
    "$files files in $folders folders," \
    "NSIS installer $(($(wc -c <"$work/$kind-nsis.exe") / 1024)) KiB"
done
echo "  demo's splash NSIS installer: $(($(wc -c <"$work/demo-nsis-splash.exe") / 1024)) KiB"
echo "machine: $(nproc) processors; load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
demoNsis="$(winpath "$work/demo-nsis.exe")|$(winpath "$work/demo-nsis-splash.exe")"
subjects=(demo "$(winpath "$launcher")" - "$demoNsis")
[ -z "$other" ] || subjects+=(demo-other "$(winpath "$other")" - "$demoNsis")
for kind in "${kinds[@]:1}"; do
  subjects+=("$kind" "$(winpath "$work/$kind-setup.exe")" "$(winpath "$work/$kind-vdimage.vdarc")"
             "$(winpath "$work/$kind-nsis.exe")")
done
# The host removes what each run left: the benchmark writes the host paths
# into the request file and waits until it is gone. Only paths inside the
# Wine prefix (the run folders under C:\windows\Temp, the benchmark's
# temporary folder) are taken.
request=$work/remove-request
rm -f "$request" "$request.new"
prefix=$(realpath "$build/wine/prefix")/
(
  while :; do
    if [ -f "$request" ]; then
      while IFS= read -r path; do
        path=$(realpath -m -- "${path%$'\r'}")
        case "$path/" in "$prefix"?*) rm -rf -- "$path" ;; *) echo "not removed: $path" >&2 ;; esac
      done <"$request"
      rm -f "$request"
    fi
    sleep 0.005
  done
) &
remover=$!
LAUNCHER_BENCHMARK_REMOVER=$(winpath "$request") LAUNCHER_BENCHMARK_ARCHIVES=$(winpath "$payload") \
  run "$bench" compare "$runs" "${subjects[@]}" </dev/null
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# Where the unpacking's threads spend their time: each generated payload's
# VDIMAGE unpacked once more as the launcher unpacks it, on 4 workers.
if [ -x "$build/benchmarks/archive_benchmark.exe" ]; then
  echo
  echo "where each thread's time goes while 4 workers unpack VDIMAGE (archive_benchmark --profile), seconds:"
  for kind in "${kinds[@]:1}"; do
    echo
    run "$build/benchmarks/archive_benchmark.exe" --profile 4 "$(winpath "$work/$kind-vdimage.vdarc")" </dev/null
  done
fi

# What the unpacking and the write-only limit cost in processor time: the
# process's user and system time (bash's times of the child) and the
# wineserver's, around one run of each on 4 threads. Their sum over the
# processors the run may use is the least time any unpacking can take
# there; inflating is most of the user time, writing most of the system's.
server_pid() {
  local pid
  for pid in $(pgrep -x 'wineserver|wineserver64'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$build/wine/prefix" &&
      { echo "$pid"; return; }
  done
}
server_ticks() { [ -n "$1" ] && awk '{ print $14 + $15 }' "/proc/$1/stat" || echo 0; }
cpu_of() {
  local pid before after times TIMEFORMAT='%R %U %S'
  pid=$(server_pid); before=$(server_ticks "$pid")
  times=$( { time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 )
  after=$(server_ticks "$pid")
  echo "$times $(awk -v a="$before" -v b="$after" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", (b - a) / hz }')"
}
if [ -x "$build/benchmarks/archive_benchmark.exe" ]; then
  processors=$(nproc)
  echo
  echo "processor time of VDIMAGE unpacked on 4 workers (archive_benchmark) and written on 4 threads"
  echo "without inflating (write_limit), seconds; floor: (user + system + wineserver) / $processors processors:"
  echo
  echo "| payload | run | wall | user | system | wineserver | floor |"
  echo "|---|---|---|---|---|---|---|"
  for kind in "${kinds[@]:1}"; do
    read -r wall user sys server < <(cpu_of run "$build/benchmarks/archive_benchmark.exe" --profile 4 \
      "$(winpath "$work/$kind-vdimage.vdarc")")
    echo "| $kind | unpacking | $wall | $user | $sys | $server | $(awk -v u="$user" -v s="$sys" -v w="$server" -v n="$processors" 'BEGIN { printf "%.3f", (u + s + w) / n }') |"
    rm -rf "$work/limit-cpu" && mkdir -p "$work/limit-cpu"
    read -r wall user sys server < <(cpu_of run "$limit" 4 "$(winpath "$work/limit-cpu/out")" \
      "$(winpath "$work/limit-cpu/result.txt")" "$(winpath "$work/$kind-vdimage.vdarc")")
    echo "| $kind | write-only | $wall | $user | $sys | $server | $(awk -v u="$user" -v s="$sys" -v w="$server" -v n="$processors" 'BEGIN { printf "%.3f", (u + s + w) / n }') |"
    rm -rf "$work/limit-cpu"
  done
fi

# The executable without what it carries: its archives and the picture
# (the bitmap resource is the file without its 14-byte file header).
exe=$(wc -c <"$launcher")
carried=$(cat "$payload"/*.vdarc | wc -c)
picture=$(($(wc -c <"$src/resources/splash.bmp") - 14))
echo
echo "VardeckSetup.exe: $exe bytes; without its archives ($carried) and picture ($picture):" \
  "$((exe - carried - picture)) bytes"
