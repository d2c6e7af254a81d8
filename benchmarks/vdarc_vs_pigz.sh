#!/usr/bin/env bash
# vdarc against tar | pigz -6, side by side in one run: packs the same
# payload of real files (about 300 MiB taken from /usr/share and /usr/lib,
# some of them compressed already: .gz, .png, .jar, ...), one of them a
# large library (the largest file of /usr/lib/x86_64-linux-gnu, about 110 MiB
# on Debian 12 with clang), on 2 cores and on all cores, and prints the
# median wall time of each, the rates, the sizes and the ratio vdarc / pigz
# (below 1: vdarc is faster). Both are held to the same cores (taskset);
# vdarc takes as many threads as it may use cores, pigz gets -p alike. The
# runs are interleaved (vdarc, pigz, vdarc, ...), so that a change in the
# machine's load hits both alike; the load (uptime) is printed before and
# after.
#
#   benchmarks/vdarc_vs_pigz.sh [VDARC [RUNS [MIB]]]
#
# VDARC: the vdarc to time (default: the release host build of the win32
# trees, build/host-tools/vdarc/vdarc; the native tree's is built with
# sanitizers). RUNS: runs of each (default 5). MIB: the payload's size
# (default 300). The selection is deterministic: the large file first, then
# files ordered by a hash of their paths, taken until the size is reached;
# files above 8 MiB are left out besides the large one. Each file is copied
# under a plain name (the payload rules forbid some names the system uses),
# into six archive folders. Installs pigz when it is missing (apt-get); the
# payload is built once in a temporary folder (in the page cache for every
# run) and removed at the end.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
vdarc=${1:-$src/build/host-tools/vdarc/vdarc}
runs=${2:-5}
mib=${3:-300}
[ -x "$vdarc" ] || { echo "missing: $vdarc (build the win32 tree, or name a vdarc)" >&2; exit 1; }
if ! command -v pigz >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq pigz >/dev/null; else sudo apt-get install -y -qq pigz >/dev/null; fi
fi
for tool in pigz tar python3 taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vdarc_vs_pigz.XXXXXX)
trap '[ -n "${KEEP_PAYLOAD:-}" ] || rm -rf "$work"' EXIT
payload=$work/payload

python3 - "$payload" "$mib" <<'EOF'
import hashlib, os, re, shutil, sys
payload, mib = sys.argv[1], int(sys.argv[2])
files = []
for top in ("/usr/share", "/usr/lib"):
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                size = os.path.getsize(path)
                if 0 < size <= 8 << 20 and os.access(path, os.R_OK):
                    files.append((hashlib.sha1(path.encode(errors="surrogateescape")).hexdigest(), path, size))
            except OSError:
                pass
files.sort()
lib = "/usr/lib/x86_64-linux-gnu"
large = max((os.path.join(lib, n) for n in os.listdir(lib)
             if os.path.isfile(os.path.join(lib, n)) and not os.path.islink(os.path.join(lib, n))),
            key=os.path.getsize)
files.insert(0, ("", large, os.path.getsize(large)))
print("large file: %s, %.1f MiB" % (large, os.path.getsize(large) / (1 << 20)))
archives = ["FUNDA", "SETUPFUNDA", "SETUPQUILLET", "QUILLET", "VDIMAGE", "VDVERSION"]
total = count = 0
for _, path, size in files:
    if total >= mib << 20:
        break
    extension = os.path.splitext(path)[1][1:]
    extension = "." + extension if re.fullmatch(r"[A-Za-z0-9]{1,8}", extension) else ""
    target = os.path.join(payload, archives[count % 6], "d%03d" % (count // 60 % 1000),
                          "f%05d%s" % (count, extension))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        shutil.copyfile(path, target)
    except OSError:
        continue
    total += size
    count += 1
compressed = sum(1 for _, p, _ in files[:count] if re.search(r"\.(gz|xz|bz2|zst|png|jpg|jar|zip|woff2?)$", p))
print("payload: %d files, %.1f MiB (%d of them compressed already), from /usr/share and /usr/lib"
      % (count, total / (1 << 20), compressed))
EOF

# Reads the payload once, so that every run finds it in the page cache.
tar -cf - -C "$payload" . >/dev/null
bytes=$(du -sb --apparent-size "$payload" | cut -f1)

seconds() { python3 -c 'import sys, time; print(f"{time.monotonic():.6f}")'; }
# Each held to the cores of $cores (a taskset list), $count of them.
time_vdarc() { rm -rf "$work/out"; taskset -c "$cores" "$vdarc" pack-payload "$payload" -o "$work/out" --allow-missing-front-end >/dev/null; }
time_pigz() { tar -cf - -C "$payload" . | taskset -c "$cores" pigz -6 -p "$count" >"$work/out.tar.gz"; }

echo "vdarc: $vdarc ($("$vdarc" --version)), $(pigz --version 2>&1)"
all=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
echo "cores: $(nproc); load before: $(uptime | sed 's/.*load average: //')"
results=()
for cores in "$(cut -d, -f1,2 <<<"$all")" "$all"; do
  count=$(tr ',' '\n' <<<"$cores" | wc -l)
  vdarc_times=""
  pigz_times=""
  for run in $(seq 1 "$runs"); do
    for tool in vdarc pigz; do
      start=$(seconds)
      "time_$tool"
      end=$(seconds)
      took=$(python3 -c "print($end - $start)")
      if [ "$tool" = vdarc ]; then vdarc_times+="$took "; else pigz_times+="$took "; fi
    done
  done
  vdarc_size=$(du -cb "$work"/out/*.vdarc | tail -1 | cut -f1)
  pigz_size=$(stat -c %s "$work/out.tar.gz")
  results+=("$count|$vdarc_times|$pigz_times|$vdarc_size|$pigz_size")
done
echo "load after: $(uptime | sed 's/.*load average: //')"

python3 - "$bytes" "${results[@]}" <<'END'
import statistics, sys
size = int(sys.argv[1])
for result in sys.argv[2:]:
    cores, vdarc, pigz, vdarc_size, pigz_size = result.split("|")
    median = {}
    print("on %s cores:" % cores)
    for tool, text in (("vdarc", vdarc), ("pigz", pigz)):
        runs = [float(t) for t in text.split()]
        median[tool] = statistics.median(runs)
        print("  %-6s median %6.2f s  %7.1f MiB/s   runs: %s"
              % (tool, median[tool], size / (1 << 20) / median[tool], " ".join("%.2f" % t for t in runs)))
    print("  sizes: vdarc %.1f MiB (%.1f %%), tar | pigz -6 %.1f MiB (%.1f %%)"
          % (int(vdarc_size) / (1 << 20), 100.0 * int(vdarc_size) / size, int(pigz_size) / (1 << 20),
             100.0 * int(pigz_size) / size))
    print("  vdarc / pigz = %.2f   (time ratio; below 1: vdarc is faster)" % (median["vdarc"] / median["pigz"]))
END
