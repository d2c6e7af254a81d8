#!/usr/bin/env bash
# vdarc_levels.sh [VDARC [RUNS [MIB]]]: what each --level costs and gives.
#
# Builds a payload of about MIB MiB (default 128) from this machine's own
# files (/usr/share and /usr/lib, ordered by a hash of the path, files above
# 8 MiB left out), in six archive folders, and packs it with
# `vdarc pack-payload --level N` for N = 1..9, RUNS times each (default 3),
# the levels interleaved run by run, all from the page cache. Prints one
# table row per level: the median wall time, the archives' total size, and
# both against level 6 (the default). VDARC defaults to the release host
# build of the win32 tree (build/win32/host-tools/vdarc/vdarc).
set -euo pipefail
cd "$(dirname "$0")/.."
vdarc=${1:-build/win32/host-tools/vdarc/vdarc}
runs=${2:-3}
mib=${3:-128}
work=$(mktemp -d "${TMPDIR:-/tmp}/vdarc-levels.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/payload" "$mib" <<'PY'
import hashlib, os, shutil, sys
target, limit = sys.argv[1], int(sys.argv[2]) << 20
files = []
for top in ("/usr/share", "/usr/lib"):
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) <= 8 << 20:
                files.append(path)
files.sort(key=lambda p: hashlib.sha1(p.encode()).hexdigest())
archives = ["FUNDA", "SETUPQUILLET", "QUILLET", "VDIMAGE", "VDVERSION", "VDHELP"]
total = 0
for i, path in enumerate(files):
    if total >= limit:
        break
    folder = os.path.join(target, archives[i % len(archives)], "d%03d" % (i // 500))
    os.makedirs(folder, exist_ok=True)
    try:
        shutil.copyfile(path, os.path.join(folder, "f%06d.bin" % i))
    except OSError:
        continue
    total += os.path.getsize(path)
print("payload: %d files, %.1f MiB" % (i, total / 1048576))
PY

declare -A times
for run in $(seq 1 "$runs"); do
  for level in 1 2 3 4 5 6 7 8 9; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$vdarc" pack-payload "$work/payload" -o "$work/out" --level "$level" --allow-missing-front-end >/dev/null
    end=$(date +%s.%N)
    times[$level]+="$(echo "$end - $start" | bc) "
    size=$(cat "$work/out"/*.vdarc | wc -c)
    echo "$size" >"$work/size-$level"
  done
done
median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
t6=$(median "${times[6]}")
s6=$(cat "$work/size-6")
echo "| level | time (median of $runs) | against 6 | archives | against 6 |"
echo "|---|---|---|---|---|"
for level in 1 2 3 4 5 6 7 8 9; do
  t=$(median "${times[$level]}")
  s=$(cat "$work/size-$level")
  printf '| %d | %.2f s | %.2f | %.1f MiB | %.3f |\n' "$level" "$t" "$(echo "$t / $t6" | bc -l)" \
    "$(echo "$s / 1048576" | bc -l)" "$(echo "$s / $s6" | bc -l)"
done
