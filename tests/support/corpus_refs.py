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
"""
import concurrent.futures
import fcntl
import os
import subprocess
import sys

# The slowest first page pdftoppm draws takes about 2.5 s of CPU time; the
# pages beyond it never finish. Only processor time is limited: a page must
# not count as drawn or not by how busy the machine is.
CPU_SECONDS = 10


def key(path):
    """The file's name in the folder: its real path with '/' as '@'."""
    return os.path.realpath(path).strip("/").replace("/", "@")


def reference(folder, path):
    ppm = os.path.join(folder, key(path) + ".ppm")
    return ppm if os.path.exists(ppm) else None


def _render(folder, path):
    stem = os.path.join(folder, key(path))
    if os.path.exists(stem + ".ppm") or os.path.exists(stem + ".none"):
        return
    tmp = stem + ".tmp"
    try:
        command = ["prlimit", "--cpu=%d" % CPU_SECONDS, "pdftoppm", "-hide-annotations", "-r", "72",
                   "-f", "1", "-l", "1", "-singlefile", path, tmp]
        r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ok = r.returncode == 0 and os.path.getsize(tmp + ".ppm") > 0
    except OSError:
        ok = False
    if ok:
        os.replace(tmp + ".ppm", stem + ".ppm")
    else:
        if os.path.exists(tmp + ".ppm"):
            os.remove(tmp + ".ppm")
        open(stem + ".none", "w").close()


def ensure(folder, files):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        jobs = max(2, os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda f: _render(folder, f), files))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        ensure(sys.argv[1], [line.rstrip("\n") for line in f if line.strip()])
    return 0


if __name__ == "__main__":
    sys.exit(main())
