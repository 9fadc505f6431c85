#!/usr/bin/env python3
"""Seals every corpus file and compares the first pages with their sources.

One C host process seals every PDF below the given folders with the default
settings (no watermark line). For each sealed file, `pdftoppm -r 36
-hide-annotations` of the first page of the source and of the sealed copy
(the attachment annotation is hidden) must agree at PSNR >= 40 dB, pages of
different sizes failing. A page below that passes only when qpdf's plain
rewrite of the source (`qpdf in.pdf out.pdf`, drawn the same way) differs
from the source as well and the file is listed in the exceptions file
(readers disagree on a damaged file). A file the library refuses fails when
pdftoppm draws its first page or qpdf finds a page in it; when only one of
the two opens it, listing it excuses the refusal.

The exceptions file holds one line per file: its name below the corpus
folders, a tab, the cause. Listed files that pass are reported. qpdf and the second and third
drawings run only where their answer counts; the sources' pages are drawn
once per build tree (tests/support/corpus_refs.py).

usage: seal_corpus.py C_HOST WORKDIR EXCEPTIONS DIR [DIR ...]
"""
import concurrent.futures
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import corpus_refs  # noqa: E402

THRESHOLD = 40.0
RESOLUTION = 36
# Sealed copies and qpdf's rewrites of pages pdftoppm drew within the
# references' limit of processor time get more of it: decryption and the
# rewrite's repairs must not make a page count as not drawn.
CPU_SECONDS = 2 * corpus_refs.CPU_SECONDS
QPDF = ["prlimit", "--cpu=60", "qpdf"]


def seal_all(host, work, pairs):
    """{source: "result N" or what went wrong}; the host is started again
    after the file it stopped on."""
    status = {}
    attachment = os.path.join(work, "attachment.txt")
    with open(attachment, "w") as f:
        f.write("sealed by the corpus test\n")
    rest = pairs
    while rest:
        lines = "".join("%s\t%s\n" % pair for pair in rest).encode()
        # the library logs into logs/ below the current folder
        r = subprocess.run([host, "each", attachment, "corpus"], cwd=work, input=lines, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        for line in r.stdout.decode(errors="replace").splitlines():
            source, _, result = line.rpartition("\t")
            if result.startswith("result "):  # not one of the library's log lines
                status[source] = result
        done = sum(1 for source, _ in rest if source in status)
        if r.returncode == 0 and done == len(rest):
            break
        rest = rest[done:]
        status[rest[0][0]] = "host stopped (status %d)" % r.returncode
        rest = rest[1:]
    return status


def main():
    args = sys.argv[1:]
    if len(args) < 4:
        print(__doc__)
        return 2
    host, work, exceptions_path = args[:3]
    host = os.path.abspath(host)
    dirs = args[3:]
    os.makedirs(work, exist_ok=True)
    exceptions = corpus_refs.read_listing(exceptions_path)

    names = {}  # path -> name below the corpus folders, e.g. qpdf-qtest/x.pdf
    for d in dirs:
        parent = os.path.dirname(os.path.abspath(d))
        for root, _, files in os.walk(d):
            for f in files:
                if f.lower().endswith(".pdf"):
                    path = os.path.join(root, f)
                    names[path] = os.path.relpath(path, parent)
    pdfs = sorted(names)

    def stem(pdf):
        return os.path.join(work, names[pdf].replace("/", "__"))

    def qpdf_rewrite(pdf):
        """The first page of qpdf's plain rewrite: its PPM, "" when pdftoppm
        draws none, None when qpdf does not rewrite the file."""
        out = stem(pdf) + ".qpdf.pdf"
        r = subprocess.run(QPDF + [pdf, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode not in (0, 3) or not os.path.exists(out):
            return None
        return corpus_refs.render(out, stem(pdf) + ".qpdf", RESOLUTION, CPU_SECONDS) or ""

    def qpdf_pages(pdf):
        r = subprocess.run(QPDF + ["--show-npages", pdf], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        text = r.stdout.decode(errors="replace").strip()
        return int(text) if r.returncode in (0, 3) and text.isdigit() else 0

    def check(pdf):
        """(kind, PSNR or None, problem or None, whether the exceptions file
        may excuse the problem); kind is one of refused, not-drawn (sealed, but
        pdftoppm draws no first page of the source) and compared. Only a
        problem that one peer shares with the seal may be excused."""
        result = status.get(pdf, "no result")
        if not result.startswith("result "):
            return "refused", None, result, False  # a crash, whatever peers make of the file
        if result != "result 0":
            drawn, pages = originals[pdf] is not None, qpdf_pages(pdf)
            if not drawn and not pages:
                return "refused", None, None, False
            opened = ["pdftoppm draws the source"] if drawn else []
            opened += ["qpdf finds %d page(s)" % pages] if pages else []
            return "refused", None, "refused (%s), though %s" % (result, " and ".join(opened)), len(opened) == 1
        if not originals[pdf]:
            return "not-drawn", None, None, False
        sealed = corpus_refs.render(stem(pdf) + ".sealed.pdf", stem(pdf) + ".sealed", RESOLUTION, CPU_SECONDS)
        value = corpus_refs.psnr(originals[pdf], sealed) if sealed else -1.0
        if value >= THRESHOLD:
            return "compared", value, None, False
        if not sealed:
            what = "pdftoppm draws no page of the sealed copy"
        elif value < 0:
            what = "page size differs"
        else:
            what = "PSNR %.2f dB" % value
        rewritten = qpdf_rewrite(pdf)
        if rewritten is None:
            return "compared", value, what + "; qpdf does not rewrite the source", True
        kept = corpus_refs.psnr(originals[pdf], rewritten) if rewritten else -1.0
        if kept >= THRESHOLD:
            return "compared", value, what + "; qpdf's rewrite keeps the page (%.2f dB)" % kept, False
        return "compared", value, what + "; qpdf's rewrite differs too (%.2f dB)" % kept, True

    jobs = os.cpu_count() or 1
    pairs = [(p, stem(p) + ".sealed.pdf") for p in pdfs]
    with concurrent.futures.ThreadPoolExecutor(jobs + 1) as pool:
        sealing = pool.submit(seal_all, host, work, pairs)
        refs = os.path.join(os.environ.get("DOCSEAL_CORPUS_REFS") or os.path.join(work, "refs"), "%ddpi" % RESOLUTION)
        corpus_refs.ensure(refs, pdfs, RESOLUTION)
        originals = {p: corpus_refs.reference(refs, p) for p in pdfs}
        status = sealing.result()
        results = list(pool.map(check, pdfs))

    counts = {}
    bands = [(math.inf, "identical"), (60, ">= 60 dB"), (50, "50-60 dB"), (40, "40-50 dB"), (30, "30-40 dB"),
             (20, "20-30 dB"), (-math.inf, "< 20 dB or size differs")]
    distribution = dict.fromkeys((label for _, label in bands), 0)
    failures = listed = 0
    for pdf, (kind, value, problem, excusable) in zip(pdfs, results):
        name = names[pdf]
        counts[kind] = counts.get(kind, 0) + 1
        if value is not None:
            distribution[next(label for low, label in bands if value >= low)] += 1
        if problem is None:
            if name in exceptions:
                print("listed but passes: %s" % name)
            continue
        if name in exceptions and excusable:
            listed += 1
            print("listed: %s: %s (%s)" % (name, problem, exceptions[name]))
        else:
            failures += 1
            print("FAIL %s: %s" % (name, problem))
    compared = counts.get("compared", 0)
    print("PSNR of %d first pages: %s" % (compared, ", ".join("%s %d" % (label, n) for label, n in distribution.items())))
    print("files: %d, sealed: %d, refused: %d, pages compared: %d, listed exceptions: %d, failures: %d"
          % (len(pdfs), compared + counts.get("not-drawn", 0), counts.get("refused", 0), compared, listed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
