#!/usr/bin/python3
"""kit-zip.py FOLDER ZIP MTIME: packs FOLDER (its name the zip's one top
folder) into ZIP, reproducibly: names sorted, every entry dated MTIME (a
Unix time, taken as UTC; zip dates start in 1980), no owners or extra
fields, deflated at level 9. Each entry carries a Unix mode, 0755 for a
file that FOLDER holds as executable and 0644 for any other, so that unzip
on Linux gives readable files (Windows tools ignore it). Written under
ZIP.part and then renamed."""
import os
import stat
import sys
import time
import zipfile

folder, target, mtime = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(max(mtime, 315532800))[:6]  # 1980-01-01, zip's first date
top = os.path.basename(os.path.normpath(folder))
names = []
for root, dirs, files in os.walk(folder):
    dirs.sort()
    for name in files:
        names.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
part = target + ".part"
with zipfile.ZipFile(part, "w") as archive:
    for name in sorted(names):
        path = os.path.join(folder, name)
        mode = 0o755 if os.stat(path).st_mode & stat.S_IXUSR else 0o644
        info = zipfile.ZipInfo(top + "/" + name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix: the high 16 bits of the attributes are its mode
        info.external_attr = (stat.S_IFREG | mode) << 16
        with open(path, "rb") as f:
            archive.writestr(info, f.read(), compresslevel=9)
os.replace(part, target)
