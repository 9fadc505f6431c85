#!/usr/bin/env python3
"""pdftoppm's first pages of corpus files, made once per build tree.

Several corpus tests compare against `pdftoppm -hide-annotations -r 72` of
the first page of every corpus file. This module renders each file once into
a shared folder and gives the tests its path:

    ensure(folder, files)    renders the files not yet in folder, several at
                             a time; a lock makes a second caller wait for the
                             first rather than render the same pages again
    reference(folder, file)  the PPM of file, or None when pdftoppm gave no
                             page within its limit of CPU time

Run as a program, `corpus_refs.py FOLDER LISTFILE` does ensure() for the
files listed one per line (the C++ tests call it so).

A folder holds pages of one resolution: ensure(folder, files, resolution)
fills another one at another resolution. render() draws one first page the
same way, and psnr() compares two of them (with numpy, which drawing does not
need).
"""
import concurrent.futures
import fcntl
import math
import os
import re
import subprocess
import sys

# The slowest first page pdftoppm draws takes about 2.5 s of CPU time; the
# pages beyond it never finish. Only processor time is limited: a page must
# not count as drawn or not by how busy the machine is.
CPU_SECONDS = 10


def read_listing(path):
    """{name: cause} from a list of files: one line per file, its name, a tab
    and the cause; lines starting with '#' are comments. A missing file lists
    nothing."""
    listed = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                name, _, cause = line.partition("\t")
                listed[name] = cause
    return listed


def key(path):
    """The file's name in the folder: its real path with '/' as '@'."""
    return os.path.realpath(path).strip("/").replace("/", "@")


def reference(folder, path):
    ppm = os.path.join(folder, key(path) + ".ppm")
    return ppm if os.path.exists(ppm) else None


def _no_page(path, ppm, cpu_seconds):
    """Whether a one-pixel picture is poppler's stand-in for a first page it
    does not find (a page tree that loops, kids that are no objects): its
    page size is then 0 x 0, where a real page of one point is 1 x 1."""
    with open(ppm, "rb") as f:
        if f.read(8).split()[:3] != [b"P6", b"1", b"1"]:
            return False
    info = subprocess.run(["prlimit", "--cpu=%d" % cpu_seconds, "pdfinfo", "-f", "1", "-l", "1", path],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return re.search(rb"^Page +1 size: +0 x 0 pts", info, re.M) is not None


def render(path, prefix, resolution=72, cpu_seconds=CPU_SECONDS):
    """pdftoppm's first page of path (annotations hidden) as prefix.ppm; None
    when pdftoppm gives none within cpu_seconds of CPU time, or draws a page
    it did not find."""
    command = ["prlimit", "--cpu=%d" % cpu_seconds, "pdftoppm", "-hide-annotations", "-r", str(resolution),
               "-f", "1", "-l", "1", "-singlefile", path, prefix]
    ppm = prefix + ".ppm"
    try:
        r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0 and os.path.getsize(ppm) > 0 and not _no_page(path, ppm, cpu_seconds):
            return ppm
    except OSError:
        pass
    if os.path.exists(ppm):
        os.remove(ppm)
    return None


def _render(folder, path, resolution):
    stem = os.path.join(folder, key(path))
    if os.path.exists(stem + ".ppm") or os.path.exists(stem + ".none"):
        return
    if render(path, stem + ".tmp", resolution):
        os.replace(stem + ".tmp.ppm", stem + ".ppm")
    else:
        open(stem + ".none", "w").close()


def ensure(folder, files, resolution=72):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        jobs = max(2, os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda f: _render(folder, f, resolution), files))


def read_ppm(data):
    """The samples of a binary 8-bit PPM as a flat array with its size, or None."""
    import numpy
    fields = []
    at = 0
    while len(fields) < 4:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.find(b"\n", at)
            if at < 0:
                return None
            continue
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        if end == at:
            return None
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        return None
    width, height = int(fields[1]), int(fields[2])
    samples = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height * 3, offset=at + 1)
    return (width, height), samples


def psnr(a, b):
    """PSNR in dB of the PPM files a and b: inf when they are equal, -1 when
    their sizes differ or one is not a picture."""
    import numpy
    with open(a, "rb") as fa, open(b, "rb") as fb:
        da, db = fa.read(), fb.read()
    if da == db:
        return math.inf
    pa, pb = read_ppm(da), read_ppm(db)
    if pa is None or pb is None or pa[0] != pb[0]:
        return -1.0
    diff = pa[1].astype(numpy.int32) - pb[1].astype(numpy.int32)
    mse = float(numpy.mean(diff * diff))
    return math.inf if mse == 0 else 10 * math.log10(255.0 * 255.0 / mse)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        ensure(sys.argv[1], [line.rstrip("\n") for line in f if line.strip()])
    return 0


if __name__ == "__main__":
    sys.exit(main())
