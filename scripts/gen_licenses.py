#!/usr/bin/env python3
"""Builds assets/licenses/ from the Debian packages the player links with.

For every library the executable names as DT_NEEDED (readelf -d) or opens at
run time (libmpv), and for the FFmpeg libraries libmpv itself needs, the
script finds the Debian package that ships it (dpkg -S), copies that
package's copyright file, and records the licence the *binary* is under:

- when the copyright file's header says what the built binaries are licensed
  under (libmpv2: GPL-3+, because Debian links it with a GPL-3+ library; the
  FFmpeg libraries: GPL v2+, because Debian builds them with GPL parts), that;
- else the licence of its "Files: *" paragraph (machine-readable files);
- else, for free-form files, the GCC runtime's licence or the first GNU
  licence the text names with its version;
- else "see the copyright text".

The full texts of the common licences a copyright file points at
(/usr/share/common-licenses/...), and of the binary's own licence, are copied
once into assets/licenses/common/. Documentation licences (the GFDL) are left
out: in these packages they cover only the manuals and .qdoc sources, none of
which the player ships; the copyright file itself, copied whole, still names
them.

Output: assets/licenses/index.tsv, one line per library:
  soname <TAB> package <TAB> licence <TAB> copyright file <TAB> common texts (comma-separated)

Usage: gen_licenses.py <executable> <output folder>
"""
import os
import re
import subprocess
import sys

COMMON = "/usr/share/common-licenses"
# Licences of documentation only; the player ships no package's documentation.
DOCUMENTATION_LICENCES = ("GFDL-",)
# The FFmpeg libraries reach the player through libmpv; their licence holds
# for the player as much as libmpv's does.
INDIRECT_PREFIXES = ("libavcodec", "libavformat", "libavutil", "libavfilter", "libavdevice",
                     "libswresample", "libswscale", "libpostproc")
# Libraries the player opens at run time instead of linking them
# (app/player/mpv_library.h): not in its DT_NEEDED list, shipped all the same.
OPENED_AT_RUN_TIME = ("libmpv.so.2",)


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def resolve(soname):
    out = subprocess.run(["ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and m.group(1) == soname and "x86-64" in m.group(2):
            return m.group(3)
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and m.group(1) == soname:
            return m.group(3)
    raise SystemExit(f"cannot find {soname}")


def package_of(path):
    candidates = [path, os.path.realpath(path)]
    # /lib is a link to /usr/lib on Debian 12; dpkg may know either form.
    for p in list(candidates):
        if p.startswith("/usr/lib/"):
            candidates.append(p[len("/usr"):])
        elif p.startswith("/lib/"):
            candidates.append("/usr" + p)
    for p in candidates:
        r = subprocess.run(["dpkg", "-S", p], capture_output=True, text=True)
        if r.returncode == 0:
            return r.stdout.split(":")[0].strip()
    raise SystemExit(f"no package ships {path}")


def normalise(licence):
    licence = licence.strip()
    m = re.fullmatch(r"(L?GPL) ?v?(\d(?:\.\d)?)(\+?)", licence)
    if m:
        return f"{m.group(1)}-{m.group(2)}{m.group(3)}"
    return licence


def binary_licence(text):
    head = text.split("\n\n", 1)[0]
    flat = " ".join(head.split())
    m = re.search(r"binaries are (?:distributed|licensed) under (?:the )?(L?GPL[- ]?v?\d(?:\.\d)?\+?)", flat)
    if m:
        return normalise(m.group(1))
    for para in text.split("\n\n"):
        if re.search(r"^Files:\s*\*\s*$", para, re.M):
            lic = re.search(r"^License:\s*(.+)$", para, re.M)
            if lic:
                return lic.group(1).strip()
    # Free-form files: the GCC runtime's exception, else the first "GNU
    # (Lesser) General Public License ... version N ... or any later version".
    if "GCC RUNTIME LIBRARY EXCEPTION" in text.upper():
        return "GPL-3+ with GCC Runtime Library Exception"
    flat = " ".join(text.split())
    m = re.search(r"GNU (Lesser |Library )?General Public License[^.]{0,120}?version (\d(?:\.\d)?)"
                  r"(?:[^.]{0,80}?any later version)?", flat)
    if m:
        later = "+" if m.group(0).endswith("any later version") else ""
        return ("LGPL-" if m.group(1) else "GPL-") + m.group(2) + later
    return "see the copyright text"


def common_texts(text, licence):
    names = set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+[A-Za-z0-9])", text))
    m = re.fullmatch(r"(L?GPL-\d(?:\.\d)?)\+?", licence)
    if m:
        names.add(m.group(1))
    return sorted(n for n in names
                  if os.path.isfile(os.path.join(COMMON, n)) and not n.startswith(DOCUMENTATION_LICENCES))


def main():
    exe, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(out_dir, "common"), exist_ok=True)
    libs = list(dict.fromkeys(needed(exe) + list(OPENED_AT_RUN_TIME)))
    mpv = [s for s in libs if s.startswith("libmpv.")]
    if mpv:
        libs += [s for s in needed(resolve(mpv[0])) if s.startswith(INDIRECT_PREFIXES) and s not in libs]
    rows = []
    used = set()
    for soname in libs:
        package = package_of(resolve(soname))
        copyright_path = os.path.realpath(f"/usr/share/doc/{package}/copyright")
        with open(copyright_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        licence = binary_licence(text)
        commons = common_texts(text, licence)
        used.update(commons)
        name = f"{package}.txt"
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)
        rows.append("\t".join([soname, package, licence, name, ",".join(commons)]))
    for n in sorted(used):
        with open(os.path.join(COMMON, n), encoding="utf-8", errors="replace") as f:
            body = f.read()
        with open(os.path.join(out_dir, "common", n + ".txt"), "w", encoding="utf-8") as f:
            f.write(body)
    with open(os.path.join(out_dir, "index.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
