// pagetool: a test instrument over the engine's page road.
//
//   pagetool interpret IN.pdf [IN2.pdf ...] [--page N] [--annots] [--bounds]
//
// Loads page N (default 1: the n-th page of the page list, inherited
// attributes included) of each file, interprets its contents and prints one
// line of counts:
//   groups=G transforms=T paths=P textruns=R images=I shadings=S errors=E
// followed, when the run returned an error record, by a line "error: TEXT".
// With several files each line starts with the file name and a tab. With
// --annots the appearances of the page's annotations are loaded too and
// counted on a line "annots=A appearances=L". With --bounds (page 1) a line
// "bounds: X0 Y0 X1 Y1" gives the tree's box in the pixels of a 72 dpi
// rendering of the page's visible box (y down). Exit status: 0 when every file
// loaded (interpretation errors included) and with several files, 1 when the
// only file did not load, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annots/annot.h"
#include "base/ustring.h"
#include "content/cs_interpreter.h"
#include "document/pdf_doc.h"
#include "document/pdf_pagetree.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "tools/tree_counts.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: pagetool interpret IN.pdf [IN2.pdf ...] [--page N] [--annots] [--bounds]\n");
    return 2;
}

// The dictionary of page index (from 0) with the inheritable attributes
// copied in from its ancestors.
Gf_DictR pageDict(Pdf_Document& doc, int index)
{
    Pdf_File* file = doc.getFile();
    int counter = 0;
    Gf_ObjectR ref = doc.getPageTree()->collectPages(counter, index, file, doc.getPageTree()->getRoot());
    Gf_DictR dict = file->resolve(ref).asDict();
    if (!dict) return dict;
    Gf_DictR copy(true);
    for (const auto& kv : dict.entries()) copy.putItem(kv.first, kv.second);
    static const char* const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    for (const char* key : kInherited) {
        if (copy.hasItem(key)) continue;
        Gf_DictR node = dict.getResolvedDict(file, "Parent");
        for (int depth = 0; node && depth < 256; ++depth) {
            if (node.hasItem(key)) {
                copy.putItem(key, node.getItem(key));
                break;
            }
            node = node.getResolvedDict(file, "Parent");
        }
    }
    return copy;
}

struct PageResult {
    TreeCounts counts;
    std::string error;
    int annots = 0, appearances = 0;
    bool haveBounds = false;
    Gf_Rect bounds;
};

void countList(Gf_DisplayList* list, TreeCounts& c)
{
    if (list && list->root) c = countTree(list->root);
}

int interpretFile(const std::string& path, int pageNumber, bool annots, PageResult& out)
{
    Pdf_Document doc;
    UString wide = gf_Utf8ToUString(path);
    if (doc.loadW(wide, "") && doc.repairW(wide, "")) return 1;
    if (doc.loadPageList()) return 1;
    if (pageNumber < 1 || pageNumber > doc.getPageCount()) return 1;
    Pdf_File* file = doc.getFile();

    try {
        if (pageNumber == 1) {
            Pdf_Page* page = doc.loadPage();
            if (!page) return 1;
            if (Gf_Error* err = page->loadContents(false)) out.error = err->message;
            countList(page->getDisplayList(), out.counts);
            Gf_Rect box = page->getContentBox();
            if (page->getDisplayList() && page->getDisplayList()->root && !box.isEmpty()) {
                out.bounds = page->getDisplayList()->root->bounds(Gf_Matrix(1, 0, 0, -1, -box.x0, box.y1));
                out.haveBounds = true;
            }
            if (annots) {
                for (int i = 0; i < page->getAnnotCount(); ++i) {
                    Gf_RefR ref = page->getAnnot(i).asRef();
                    if (!ref) continue;
                    ++out.annots;
                    Pdf_Annot annot;
                    try {
                        annot.load(&doc, ref);
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "annotation %d: %s\n", i, e.what());
                    }
                    for (char state : {'N', 'D'})
                        if (annot.getInterpreter(state)) ++out.appearances;
                }
            }
            page->unloadContents();
        } else {
            Gf_DictR dict = pageDict(doc, pageNumber - 1);
            if (!dict) return 1;
            Gf_DictR resources = file->resolve(dict.getItem("Resources")).asDict();
            Gf_DisplayList* list = nullptr;
            Gf_Error* err =
                loadPageContentsPrivate(file, &list, file->resourceManager, resources, dict.getItem("Contents"), false);
            if (err) out.error = err->message;
            countList(list, out.counts);
            gf_DropDisplayList(list);
        }
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "interpret") != 0) return usage();
    int pageNumber = 1;
    bool annots = false;
    bool bounds = false;
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            pageNumber = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--annots") == 0) {
            annots = true;
        } else if (std::strcmp(argv[i], "--bounds") == 0) {
            bounds = true;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return usage();
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) return usage();

    pdf_InstallContentInterpreter();
    pdf_InitContentResources();
    int status = 0;
    for (const std::string& path : inputs) {
        PageResult r;
        std::string prefix = inputs.size() > 1 ? path + "\t" : std::string();
        if (interpretFile(path, pageNumber, annots, r)) {
            std::printf("%snot loaded\n", prefix.c_str());
            if (inputs.size() == 1) status = 1;
            continue;
        }
        const TreeCounts& c = r.counts;
        std::printf("%sgroups=%ld transforms=%ld paths=%ld textruns=%ld images=%ld shadings=%ld errors=%d\n",
                    prefix.c_str(), c.groups, c.transforms, c.paths, c.textRuns, c.images, c.shadings,
                    r.error.empty() ? 0 : 1);
        if (!r.error.empty()) std::printf("%serror: %s\n", prefix.c_str(), r.error.c_str());
        if (bounds && r.haveBounds)
            std::printf("%sbounds: %g %g %g %g\n", prefix.c_str(), r.bounds.x0, r.bounds.y0, r.bounds.x1, r.bounds.y1);
        if (annots) std::printf("%sannots=%d appearances=%d\n", prefix.c_str(), r.annots, r.appearances);
        std::fflush(stdout);
    }
    return status;
}
