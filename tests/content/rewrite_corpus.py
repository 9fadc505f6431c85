#!/usr/bin/env python3
"""Round trip of first pages through `pagetool rewrite`.

For every PDF whose first page pdftoppm renders, the page is rewritten from
its display tree (one pagetool process for many files), the output must pass
`qpdf --check`, and `pdftoppm -r 72` of the original and the rewritten page
must agree at PSNR >= 45 dB (ImageMagick compare). Files listed in the
exceptions file (name, tab, cause) may fail; so may pages with text that
pdftotext finds while the writer writes no text runs (TEXT_EXEMPT; counted
apart). Any other failure is printed and fails the run.

usage: rewrite_corpus.py [--part K/N] PAGETOOL WORKDIR EXCEPTIONS DIR [DIR ...]
(--part K/N takes every N-th file from the K-th, K from 0.)
"""
import concurrent.futures
import os
import subprocess
import sys

THRESHOLD = 45.0
BATCH = 60
# Text display nodes are not built yet, so text is not written back.
TEXT_EXEMPT = True


def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def render(pdf, prefix):
    r = run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, prefix])
    path = prefix + ".ppm"
    if r is None or r.returncode != 0 or not os.path.exists(path) or os.path.getsize(path) == 0:
        return None
    return path


def psnr(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        if fa.read() == fb.read():
            return float("inf")
    r = run(["compare", "-metric", "PSNR", a, b, "null:"])
    if r is None:
        return -1.0
    text = r.stderr.decode(errors="replace").strip().split()[0] if r.stderr else ""
    if text in ("inf", "1.#INF"):
        return float("inf")
    try:
        return float(text)
    except ValueError:
        return -1.0  # sizes differ, or compare failed


def main():
    args = sys.argv[1:]
    part, parts = 0, 1
    if len(args) >= 2 and args[0] == "--part":
        part, parts = (int(v) for v in args[1].split("/"))
        args = args[2:]
    if len(args) < 4:
        print(__doc__)
        return 2
    tool, work, exceptions_path = args[:3]
    dirs = args[3:]
    os.makedirs(work, exist_ok=True)
    exceptions = {}
    if os.path.exists(exceptions_path):
        for line in open(exceptions_path, encoding="utf-8"):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                name, _, cause = line.partition("\t")
                exceptions[name] = cause
    pdfs = sorted(os.path.join(d, f) for d in dirs for f in os.listdir(d) if f.lower().endswith(".pdf"))
    pdfs = pdfs[part::parts]
    jobs = min(8, os.cpu_count() or 1)

    def key(pdf):
        return os.path.basename(os.path.dirname(pdf)) + "/" + os.path.basename(pdf)

    def stem(pdf):
        return os.path.join(work, key(pdf).replace("/", "__"))

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        originals = dict(zip(pdfs, pool.map(lambda p: render(p, stem(p) + ".orig"), pdfs)))
    rendered = [p for p in pdfs if originals[p]]

    # Many files per pagetool process.
    status = {}
    for start in range(0, len(rendered), BATCH):
        batch = rendered[start:start + BATCH]
        args = [tool, "rewrite"]
        for p in batch:
            args += [p, stem(p) + ".out.pdf"]
        if len(batch) == 1:
            args += [batch[0], stem(batch[0]) + ".dup.pdf"]  # keep the prefixed form
        r = run(args, timeout=1800)
        out = r.stdout.decode(errors="replace") if r else ""
        for line in out.splitlines():
            name, _, result = line.partition("\t")
            status[name] = result
        if r is None or r.returncode != 0:
            for p in batch:
                status.setdefault(p, "pagetool failed (status %s)" % (r.returncode if r else "timeout"))

    def check(pdf):
        result = status.get(pdf, "no result")
        if not result.startswith("written"):
            return pdf, "rewrite: " + result
        out = stem(pdf) + ".out.pdf"
        q = run(["qpdf", "--check", out])
        if q is None or q.returncode not in (0, 3):
            text = (q.stdout + q.stderr).decode(errors="replace").strip().splitlines()[-1:] if q else ["timeout"]
            return pdf, "qpdf --check: " + " ".join(text)
        again = render(out, stem(pdf) + ".new")
        if not again:
            return pdf, "pdftoppm fails on the rewritten file"
        with open(originals[pdf], "rb") as fa, open(again, "rb") as fb:
            if fa.read() == fb.read():
                return pdf, None
        if TEXT_EXEMPT:
            t = run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"])
            if t is not None and t.stdout.strip():
                return pdf, "text"
        value = psnr(originals[pdf], again)
        if value < THRESHOLD:
            return pdf, "PSNR %.2f dB" % value
        return pdf, None

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(check, rendered))

    failures = 0
    excused = 0
    text = 0
    for pdf, problem in results:
        if problem is None:
            continue
        if problem == "text":
            text += 1
            continue
        if key(pdf) in exceptions:
            excused += 1
            continue
        failures += 1
        print("FAIL %s: %s" % (key(pdf), problem))
    print("pages rendered by pdftoppm: %d, passed: %d, text not written yet: %d, listed exceptions: %d, "
          "failures: %d" % (len(rendered), len(rendered) - failures - excused - text, text, excused, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
