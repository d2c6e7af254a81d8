#!/usr/bin/env bash
# vdarc against tar | pigz -6 and tar | gzip -6: packs the same payload of
# many real files (about 200 MiB taken from /usr/share and /usr/lib, some of
# them compressed already: .gz, .png, .jar, ...) and prints the median wall
# time of each, the rates, and the ratios vdarc / pigz and vdarc / gzip
# (below 1: vdarc is faster). The runs are interleaved (vdarc, pigz, gzip,
# vdarc, ...), so that a change in the machine's load hits all three alike;
# the load (uptime) is printed before and after.
#
#   benchmarks/vdarc_vs_pigz.sh [VDARC [RUNS [MIB]]]
#
# VDARC: the vdarc to time (default: the release host build of the win32
# trees, build/host-tools/vdarc/vdarc; the native tree's is built with
# sanitizers). RUNS: runs of each (default 5). MIB: the payload's size
# (default 200). The selection is deterministic: files ordered by a hash of
# their paths, taken until the size is reached; files above 8 MiB are left
# out, as a setup payload is mostly small files. Each file is copied under a
# plain name (the payload rules forbid some names the system uses), into six
# archive folders. Needs pigz and gzip; the payload is built once in a
# temporary folder (in the page cache for every run) and removed at the end.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
vdarc=${1:-$src/build/host-tools/vdarc/vdarc}
runs=${2:-5}
mib=${3:-200}
[ -x "$vdarc" ] || { echo "missing: $vdarc (build the win32 tree, or name a vdarc)" >&2; exit 1; }
for tool in pigz gzip tar python3; do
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
archives = ["FUNDA", "SETUPFUNDA", "SETUPQUILLET", "QUILLET", "VDIMAGE", "VDHELP"]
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
time_vdarc() { rm -rf "$work/out"; "$vdarc" pack-payload "$payload" -o "$work/out" --allow-missing-front-end >/dev/null; }
time_pigz() { tar -cf - -C "$payload" . | pigz -6 >"$work/out.tar.gz"; }
time_gzip() { tar -cf - -C "$payload" . | gzip -6 >"$work/out.tar.gz"; }

echo "vdarc: $vdarc ($("$vdarc" --version)), $(pigz --version 2>&1), $(gzip --version | head -1)"
echo "cores: $(nproc); load before: $(uptime | sed 's/.*load average: //')"
declare -A times
for run in $(seq 1 "$runs"); do
  for tool in vdarc pigz gzip; do
    start=$(seconds)
    "time_$tool"
    end=$(seconds)
    times[$tool]+="$(python3 -c "print($end - $start)") "
  done
done
vdarc_size=$(du -cb "$work"/out/*.vdarc | tail -1 | cut -f1)
echo "load after: $(uptime | sed 's/.*load average: //')"

python3 - "$bytes" "$vdarc_size" "${times[vdarc]}" "${times[pigz]}" "${times[gzip]}" <<'EOF'
import statistics, sys
size, vdarc_size = int(sys.argv[1]), int(sys.argv[2])
median = {}
for tool, text in zip(("vdarc", "pigz", "gzip"), sys.argv[3:]):
    runs = [float(t) for t in text.split()]
    median[tool] = statistics.median(runs)
    print("%-6s median %6.2f s  %7.1f MiB/s   runs: %s"
          % (tool, median[tool], size / (1 << 20) / median[tool], " ".join("%.2f" % t for t in runs)))
print("vdarc archives: %.1f MiB (%.1f %% of the payload)" % (vdarc_size / (1 << 20), 100.0 * vdarc_size / size))
print("vdarc / pigz = %.2f   vdarc / gzip = %.2f   (time ratios; below 1: vdarc is faster)"
      % (median["vdarc"] / median["pigz"], median["vdarc"] / median["gzip"]))
EOF
