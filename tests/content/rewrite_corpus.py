#!/usr/bin/env python3
"""Round trip of first pages through `pagetool rewrite`.

Every first page of the corpus is rewritten from its display tree by one
pagetool process. For every page pdftoppm renders, the rewritten file must
pass `qpdf --check`, and `pdftoppm -r 72` (annotations hidden) of the
original and the rewritten page must agree at PSNR >= 45 dB. Files listed in the exceptions file (name,
tab, cause) may fail; any other failure is printed and fails the run. Listed
files whose cause starts with "not rendered by pdftoppm" are not tried at all
(pdftoppm does not finish them); listed files that pass are reported.

Each tool runs once per file and only where its answer counts: the originals
render while pagetool writes (into the folder of pdftoppm pages that the
corpus tests share, tests/support/corpus_refs.py), qpdf and the second render follow only for
written files, and the PSNR is computed here, only for images that differ.

usage: rewrite_corpus.py PAGETOOL WORKDIR EXCEPTIONS DIR [DIR ...]
"""
import concurrent.futures
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import corpus_refs  # noqa: E402

THRESHOLD = 45.0
SKIP = "not rendered by pdftoppm"


def run(cmd, cpu_seconds=None):
    """Runs cmd, limited to cpu_seconds of processor time when given (never
    to wall-clock time, which depends on how busy the machine is)."""
    if cpu_seconds:
        cmd = ["prlimit", "--cpu=%d" % cpu_seconds] + cmd
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def main():
    args = sys.argv[1:]
    if len(args) < 4:
        print(__doc__)
        return 2
    tool, work, exceptions_path = args[:3]
    dirs = args[3:]
    os.makedirs(work, exist_ok=True)
    exceptions = corpus_refs.read_listing(exceptions_path)
    def key(pdf):
        return os.path.basename(os.path.dirname(pdf)) + "/" + os.path.basename(pdf)

    pdfs = sorted(os.path.join(d, f) for d in dirs for f in os.listdir(d) if f.lower().endswith(".pdf"))
    pdfs = [p for p in pdfs if not exceptions.get(key(p), "").startswith(SKIP)]
    jobs = os.cpu_count() or 1

    def stem(pdf):
        return os.path.join(work, key(pdf).replace("/", "__"))

    def rewrite_all():
        args = [tool, "rewrite"]
        for p in pdfs:
            args += [p, stem(p) + ".out.pdf"]
        if len(pdfs) == 1:
            args += [pdfs[0], stem(pdfs[0]) + ".dup.pdf"]  # keep the prefixed form
        r = run(args)
        status = {}
        for line in r.stdout.decode(errors="replace").splitlines():
            name, _, result = line.partition("\t")
            status[name] = result
        if r.returncode != 0:
            for p in pdfs:
                status.setdefault(p, "pagetool failed (status %s)" % r.returncode)
        return status

    def check(pdf):
        if not originals[pdf]:
            return pdf, "not rendered"
        result = status.get(pdf, "no result")
        if not result.startswith("written"):
            return pdf, "rewrite: " + result
        out = stem(pdf) + ".out.pdf"
        q = run(["qpdf", "--check", out], cpu_seconds=60)
        if q.returncode not in (0, 3):
            text = (q.stdout + q.stderr).decode(errors="replace").strip().splitlines()[-1:]
            return pdf, "qpdf --check: " + " ".join(text)
        again = corpus_refs.render(out, stem(pdf) + ".new")
        if not again:
            return pdf, "pdftoppm fails on the rewritten file"
        value = corpus_refs.psnr(originals[pdf], again)
        if value < THRESHOLD:
            return pdf, "PSNR %.2f dB" % value
        return pdf, None

    with concurrent.futures.ThreadPoolExecutor(jobs + 1) as pool:
        rewriting = pool.submit(rewrite_all)
        # the originals' pages are shared with the other corpus tests
        refs = os.environ.get("DOCSEAL_CORPUS_REFS") or os.path.join(work, "refs")
        corpus_refs.ensure(refs, pdfs)
        originals = {p: corpus_refs.reference(refs, p) for p in pdfs}
        status = rewriting.result()
        results = list(pool.map(check, pdfs))

    rendered = failures = excused = 0
    for pdf, problem in results:
        if problem == "not rendered":
            continue
        rendered += 1
        if problem is None:
            if key(pdf) in exceptions:
                print("listed but passes: %s" % key(pdf))
            continue
        if key(pdf) in exceptions:
            excused += 1
            continue
        failures += 1
        print("FAIL %s: %s" % (key(pdf), problem))
    print("pages rendered by pdftoppm: %d, passed: %d, listed exceptions: %d, failures: %d"
          % (rendered, rendered - failures - excused, excused, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
