#!/usr/bin/env python3
"""Runs a command COUNT times, one after another, and prints the processor
time (user + system, s) and wall time (s) of one run, each the total over
the COUNT runs divided by COUNT, and the peak resident size (KiB) of the
largest run:

    run_timed.py [--count COUNT] [--remove FILE] [--output FILE] -- COMMAND...

The processor time comes from the kernel's resource usage of each child
(wait4), which counts in microseconds: a run of a few milliseconds is
measured as it is, not rounded to the 10 ms that GNU time prints, and the
time of this script and of starting each child stays out. FILE given with
--remove is deleted before every run. The command's standard output goes to
the --output FILE (else it is discarded); its standard error is printed
when it fails, and the script then exits with status 1.
"""
import os
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    count = 1
    remove = None
    output = os.devnull
    while args and args[0] != "--":
        if args[0] == "--count" and len(args) > 1:
            count = int(args[1])
        elif args[0] == "--remove" and len(args) > 1:
            remove = args[1]
        elif args[0] == "--output" and len(args) > 1:
            output = args[1]
        else:
            sys.exit("usage: run_timed.py [--count N] [--remove FILE] [--output FILE] -- COMMAND...")
        args = args[2:]
    command = args[1:]
    if not command or count < 1:
        sys.exit("usage: run_timed.py [--count N] [--remove FILE] [--output FILE] -- COMMAND...")

    cpu = wall = 0.0
    peak = 0
    with open(output, "wb") as out:
        for _ in range(count):
            if remove and os.path.lexists(remove):
                os.unlink(remove)
            start = time.monotonic()
            child = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE)
            err = child.stderr.read()
            child.stderr.close()
            _, status, usage = os.wait4(child.pid, 0)
            wall += time.monotonic() - start
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                sys.stderr.write(err.decode(errors="replace"))
                sys.exit(1)
            cpu += usage.ru_utime + usage.ru_stime
            peak = max(peak, usage.ru_maxrss)
    print("%.4f %.4f %d" % (cpu / count, wall / count, peak))


if __name__ == "__main__":
    main()
