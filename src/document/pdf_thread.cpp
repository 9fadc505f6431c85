/*
 * Reads a document's article threads from the catalog's /Threads array. loadArticleThreads sizes
 * the list to that array and hands each resolved thread dictionary to loadThreadBeads, which fills
 * in only the first bead's rectangle and page.
 */
#include "document/pdf_thread.h"

#include "file/file.h"

void loadArticleThreads(Pdf_ThreadList& list, Pdf_File* file)
{
    if (!file) return;
    Gf_DictR catalog = file->resolve(file->getTrailer().getItem("Root")).asDict();
    if (!catalog || !catalog.hasItem("Threads")) return;
    Gf_ArrayR threads = file->resolve(catalog.getItem("Threads")).asArray();
    if (!threads) return;

    int count = threads.size();
    // The list is replaced, not added to; an unreadable catalog or a missing /Threads returns
    // earlier and leaves the list as it was.
    list.threads.clear();
    list.threads.resize(static_cast<size_t>(count));
    list.count = count;
    for (int i = 0; i < count; ++i) {
        Gf_DictR threadDict = file->resolve(threads.getItem(static_cast<unsigned>(i))).asDict();
        loadThreadBeads(list.threads[static_cast<size_t>(i)], threadDict, file);
    }
}

void loadThreadBeads(Pdf_Thread& thread, Gf_DictR threadDict, Pdf_File* file)
{
    thread.file = file;
    // Each thread always ends with exactly one bead, with a zero rectangle and an empty page when
    // the dictionary, /F or the bead cannot be read.
    thread.beads.assign(1, Pdf_Bead());
    thread.beadCount = 1;
    if (!threadDict || !file) return;

    Gf_RefR first = threadDict.getItem("F").asRef();
    if (!first) return;  // missing, not a reference, or object 0
    Gf_DictR bead = file->resolve(first).asDict();
    if (!bead) return;

    Pdf_Bead& out = thread.beads[0];
    Gf_ArrayR rect = bead.getItem("R").asArray();
    // /R may be written inline or as a reference, so the inline form is tried first.
    if (!rect) rect = file->resolve(bead.getItem("R")).asArray();
    if (rect) {
        out.rect.x0 = rect.getItem(0).toReal();
        out.rect.y0 = rect.getItem(1).toReal();
        out.rect.x1 = rect.getItem(2).toReal();
        out.rect.y1 = rect.getItem(3).toReal();
    }
    Gf_RefR page = bead.getItem("P").asRef();
    if (page) out.page = page;
}
