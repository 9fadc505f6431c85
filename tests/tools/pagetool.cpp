// pagetool: a test instrument over the engine's page road.
//
//   pagetool interpret IN.pdf [IN2.pdf ...] [--page N | --all-pages] [--annots] [--bounds]
//            [--glyphs]
//   pagetool rewrite IN.pdf OUT.pdf [IN2.pdf OUT2.pdf ...] [--page N]
//
// Loads page N (default 1: the n-th page of the page list, inherited
// attributes included) of each file, or every page with --all-pages,
// interprets its contents and prints one line of counts:
//   groups=G transforms=T paths=P textruns=R images=I shadings=S errors=E
// followed, when the run returned an error record, by a line "error: TEXT".
// With several files each line starts with the file name and a tab; with
// --all-pages the lines of page N then start with "page N" and a tab. With
// --glyphs a line "glyphs=N skewed=K rotate=R annots=A" follows, then one
// line "glyph X Y" per laid-out glyph whose device matrix is upright, its
// origin in 72 dpi pixels of the page's visible box (y down); K counts the
// glyphs that are not upright (rotated, skewed or mirrored). With
// --annots the appearances of the page's annotations are loaded too and
// counted on a line "annots=A appearances=L". With --bounds (page 1) a line
// "bounds: X0 Y0 X1 Y1" gives the tree's box in the pixels of a 72 dpi
// rendering of the page's visible box (y down). Exit status: 0 when every file
// loaded (interpretation errors included) and with several files, 1 when the
// only file did not load, 2 for bad usage.
//
// rewrite interprets page N of each IN, writes its display tree back through
// the content writer as the page's only content stream and saves the
// document as OUT; one line per pair: "written" (with " error: TEXT" when
// interpreting reported one) or "not loaded" / "not saved: TEXT", prefixed
// by IN and a tab when there are several pairs. Exit status: 0 when every
// pair was written or with several pairs, 1 otherwise, 2 for bad usage.
//
//   pagetool render IN.pdf OUT.ppm [--page N] [--dpi R] [--time]
//   pagetool render --batch OUTDIR IN.pdf [IN2.pdf ...] [--page N] [--dpi R] [--time]
//
// Renders page N (default 1) at R dpi (default 72) as `pdftoppm -r R -f N -l
// N -hide-annotations` frames it (page contents only, over white) into a
// binary PPM. --time prints "interpret=S render=S" (processor seconds). The batch form
// renders many files in one process, each into OUTDIR/<file name>.ppm, and
// prints one line per file: "NAME\tok", "NAME\tnot loaded" or
// "NAME\tfailed: REASON". Exit status: 0 when the page was written (every
// batch ends with 0), 1 when it was not, 2 for bad usage.
#include <algorithm>
#include <cmath>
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
#include "content/writer.h"
#include "file/file.h"
#include "file/parse.h"
#include "resources/fonts/font_engine.h"
#include "content/text_node.h"
#include "tools/page_render.h"
#include "tools/tree_counts.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: pagetool interpret IN.pdf [IN2.pdf ...] [--page N | --all-pages] [--annots] [--bounds] "
                 "[--glyphs]\n"
                 "       pagetool rewrite IN.pdf OUT.pdf [IN2.pdf OUT2.pdf ...] [--page N]\n"
                 "       pagetool render IN.pdf OUT.ppm [--page N] [--dpi R] [--time]\n"
                 "       pagetool render --batch OUTDIR IN.pdf [IN2.pdf ...] [--page N] [--dpi R] [--time]\n");
    return 2;
}

struct GlyphOrigin {
    double x, y;
};

struct PageResult {
    TreeCounts counts;
    std::string error;
    int annots = 0, appearances = 0;
    bool haveBounds = false;
    Gf_Rect bounds;
    int rotate = 0, pageAnnots = 0;
    long skewed = 0;
    std::vector<GlyphOrigin> glyphs;  // upright glyphs, device origins
};

// The origins of every laid-out glyph of the tree under ctm (groups apply
// their transform nodes to the nodes after them, forms their matrix; soft
// masks draw nothing and are left out). Explicit stack.
void collectGlyphs(const Gf_GroupNode* root, const Gf_Matrix& ctm, PageResult& out)
{
    struct Frame {
        const Gf_ContainerNode* node;
        size_t next;
        Gf_Matrix m;
    };
    std::vector<Frame> stack{{root, 0, ctm}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const Gf_DisplayNode* child = top.node->children[top.next++];
        if (child->type == Gf_DisplayNode::NodeTransform) {
            if (top.node->type == Gf_DisplayNode::NodeGroup)
                top.m = static_cast<const Gf_TransformNode*>(child)->matrix.concat(top.m);
        } else if (child->type == Gf_DisplayNode::NodeGroup) {
            stack.push_back({static_cast<const Gf_ContainerNode*>(child), 0, top.m});
        } else if (child->type == Gf_DisplayNode::NodeXObject) {
            auto* x = static_cast<const Gf_XObjectNode*>(child);
            stack.push_back({x, 0, x->matrix.concat(top.m)});
        } else if (child->type == Gf_DisplayNode::NodeTextGroup) {
            for (const Gf_TextString* run : static_cast<const Gf_TextGroupNode*>(child)->children) {
                Gf_TextCursor cursor(*run);
                Gf_TextGlyph g;
                double x, y;
                while (cursor.next(&g, &x, &y)) {
                    if (g.kind != Gf_TextGlyph::KindGlyph) continue;
                    Gf_Matrix gm = run->glyphMatrix(x, y, top.m);
                    double scale = std::fabs(gm.a) + std::fabs(gm.d);
                    // A glyph of size 0 has no direction and counts as upright.
                    bool upright = gm.a >= 0 && gm.d <= 0 && std::fabs(gm.b) <= 1e-3 * scale &&
                                   std::fabs(gm.c) <= 1e-3 * scale;
                    if (!upright) {
                        ++out.skewed;
                        continue;
                    }
                    const Gf_Matrix& m = top.m;
                    out.glyphs.push_back({x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f});
                }
            }
        }
    }
}

// The visible box of a page dictionary: its crop box within its media box.
Gf_Rect visibleBox(Pdf_File* file, Gf_DictR dict)
{
    auto boxOf = [&](const char* key) {
        Gf_Rect r = pdf_ToRect(file->resolve(dict.getItem(key)).asArray());
        if (r.x0 > r.x1) std::swap(r.x0, r.x1);
        if (r.y0 > r.y1) std::swap(r.y0, r.y1);
        return r;
    };
    Gf_Rect media = boxOf("MediaBox");
    if (!dict.hasItem("CropBox")) return media;
    Gf_Rect crop = boxOf("CropBox").intersect(media);
    return crop.isEmpty() ? media : crop;
}

void countList(Gf_DisplayList* list, TreeCounts& c)
{
    if (list && list->root) c = countTree(list->root);
}

struct Options {
    int pageNumber = 1;
    bool allPages = false;
    bool annots = false;
    bool bounds = false;
    bool glyphs = false;
};

// Interprets page pageNumber of an open document into out; returns 1 when
// the page does not exist.
int interpretPage(Pdf_Document& doc, int pageNumber, const Options& options, PageResult& out)
{
    if (pageNumber < 1 || pageNumber > doc.getPageCount()) return 1;
    Pdf_File* file = doc.getFile();
    const bool annots = options.annots;
    const bool glyphs = options.glyphs;

    try {
        if (pageNumber == 1) {
            Pdf_Page* page = doc.loadPage();
            if (!page) return 1;
            if (Gf_Error* err = page->loadContents(false)) out.error = err->message;
            countList(page->getDisplayList(), out.counts);
            Gf_Rect box = page->getContentBox();
            Gf_Matrix pageMatrix(1, 0, 0, -1, -box.x0, box.y1);
            if (page->getDisplayList() && page->getDisplayList()->root && !box.isEmpty()) {
                out.bounds = page->getDisplayList()->root->bounds(pageMatrix);
                out.haveBounds = true;
                if (glyphs) collectGlyphs(page->getDisplayList()->root, pageMatrix, out);
            }
            out.rotate = page->getRotate();
            out.pageAnnots = page->getAnnotCount();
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
            Gf_DictR dict = page_render::inheritedPageDict(doc, pageNumber - 1);
            if (!dict) return 1;
            Gf_DictR resources = file->resolve(dict.getItem("Resources")).asDict();
            Gf_DisplayList* list = nullptr;
            // Dropped however this block ends.
            std::unique_ptr<Gf_DisplayList*, void (*)(Gf_DisplayList**)> drop(
                &list, [](Gf_DisplayList** l) { gf_DropDisplayList(*l); });
            Gf_Error* err =
                loadPageContentsPrivate(file, &list, file->resourceManager, resources, dict.getItem("Contents"), false);
            if (err) out.error = err->message;
            countList(list, out.counts);
            if (glyphs && list && list->root) {
                Gf_Rect box = visibleBox(file, dict);
                collectGlyphs(list->root, Gf_Matrix(1, 0, 0, -1, -box.x0, box.y1), out);
                Gf_ObjectR rotate = file->resolve(dict.getItem("Rotate"));
                int r = rotate && rotate.getType() == OBJ_NUMERIC ? rotate.toInt() : 0;
                out.rotate = ((r % 360) + 360) % 360;
                Gf_ArrayR annotArray = file->resolve(dict.getItem("Annots")).asArray();
                out.pageAnnots = annotArray ? annotArray.size() : 0;
            }
        }
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return 0;
}

void printResult(const std::string& prefix, const Options& options, const PageResult& r)
{
    const TreeCounts& c = r.counts;
    std::printf("%sgroups=%ld transforms=%ld paths=%ld textruns=%ld images=%ld shadings=%ld errors=%d\n",
                prefix.c_str(), c.groups, c.transforms, c.paths, c.textRuns, c.images, c.shadings,
                r.error.empty() ? 0 : 1);
    if (!r.error.empty()) std::printf("%serror: %s\n", prefix.c_str(), r.error.c_str());
    if (options.bounds && r.haveBounds)
        std::printf("%sbounds: %g %g %g %g\n", prefix.c_str(), r.bounds.x0, r.bounds.y0, r.bounds.x1, r.bounds.y1);
    if (options.annots) std::printf("%sannots=%d appearances=%d\n", prefix.c_str(), r.annots, r.appearances);
    if (options.glyphs) {
        std::printf("%sglyphs=%zu skewed=%ld rotate=%d annots=%d\n", prefix.c_str(), r.glyphs.size(), r.skewed,
                    r.rotate, r.pageAnnots);
        for (const GlyphOrigin& g : r.glyphs) std::printf("%sglyph %.3f %.3f\n", prefix.c_str(), g.x, g.y);
    }
    std::fflush(stdout);
}

// ---- rewrite ----

// Writes page pageNumber's tree back and saves to output; "" when written,
// else the reason. error gets the interpretation error, if any.
std::string rewriteFile(const std::string& input, const std::string& output, int pageNumber, std::string& error)
{
    Pdf_Document doc;
    UString wide = gf_Utf8ToUString(input);
    if (doc.loadW(wide, "") && doc.repairW(wide, "")) return "not loaded";
    if (doc.loadPageList()) return "not loaded";
    if (pageNumber < 1 || pageNumber > doc.getPageCount()) return "not loaded";
    Pdf_File* file = doc.getFile();
    try {
        if (pageNumber == 1) {
            Pdf_Page* page = doc.loadPage();
            if (!page) return "not loaded";
            if (Gf_Error* err = page->loadContents(false)) error = err->message;
            if (!page->getDisplayList() || !page->getDisplayList()->root) return "not loaded";
            page->setModified(true);  // saving writes the tree back
        } else {
            int counter = 0;
            Gf_ObjectR ref =
                doc.getPageTree()->collectPages(counter, pageNumber - 1, file, doc.getPageTree()->getRoot());
            Gf_DictR dict = file->resolve(ref).asDict();
            Gf_DictR inherited = page_render::inheritedPageDict(doc, pageNumber - 1);
            if (!dict || !inherited) return "not loaded";
            Gf_DictR resources = file->resolve(inherited.getItem("Resources")).asDict();
            Gf_DisplayList* list = nullptr;
            // Dropped however this block ends.
            std::unique_ptr<Gf_DisplayList*, void (*)(Gf_DisplayList**)> drop(
                &list, [](Gf_DisplayList** l) { gf_DropDisplayList(*l); });
            Gf_Error* err =
                loadPageContentsPrivate(file, &list, file->resourceManager, resources, dict.getItem("Contents"), false);
            if (err) error = err->message;
            std::string text;
            pdf_WriteContentStream(text, list);
            gf_DropDisplayList(list);
            dict.putItem("Contents", file->addFlateStreamString(text, Gf_DictR(true)));
        }
    } catch (const std::exception& e) {
        return std::string("not saved: ") + e.what();
    }
    if (Gf_Error* err = doc.saveW(gf_Utf8ToUString(output))) return std::string("not saved: ") + err->message;
    return std::string();
}

int rewriteMain(int argc, char** argv)
{
    int pageNumber = 1;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            pageNumber = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty() || paths.size() % 2) return usage();
    pdf_InstallContentInterpreter();
    try {
        initEngine();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pagetool: %s\n", e.what());
        return 1;
    }
    bool several = paths.size() > 2;
    int status = 0;
    for (size_t i = 0; i < paths.size(); i += 2) {
        std::string error;
        std::string result = rewriteFile(paths[i], paths[i + 1], pageNumber, error);
        std::string prefix = several ? paths[i] + "\t" : std::string();
        if (result.empty()) {
            std::printf("%swritten%s%s\n", prefix.c_str(), error.empty() ? "" : " error: ", error.c_str());
        } else {
            std::printf("%s%s\n", prefix.c_str(), result.c_str());
            if (!several) status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}

// ---- render

// Renders one file's page into out; the reason on failure.
bool renderFile(const std::string& path, const std::string& out, int pageNumber, double dpi, bool timing,
                std::string& reason)
{
    Pdf_Document doc;
    UString wide = gf_Utf8ToUString(path);
    if (doc.loadW(wide, "") && doc.repairW(wide, "")) {
        reason = "not loaded";
        return false;
    }
    if (doc.loadPageList()) {
        reason = "not loaded";
        return false;
    }
    page_render::PagePixmapResult r = page_render::renderPagePixmap(doc, pageNumber, dpi);
    if (!r.error.empty()) {
        reason = "failed: " + r.error;
        return false;
    }
    if (!page_render::writePpm(out, r.pixmap.get())) {
        reason = "failed: cannot write " + out;
        return false;
    }
    if (timing) std::printf("interpret=%.6f render=%.6f\n", r.interpretSeconds, r.renderSeconds);
    return true;
}

int renderMain(int argc, char** argv)
{
    int pageNumber = 1;
    double dpi = 72;
    bool timing = false;
    std::string batchDir;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            pageNumber = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
            dpi = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--time") == 0) {
            timing = true;
        } else if (std::strcmp(argv[i], "--batch") == 0 && i + 1 < argc) {
            batchDir = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return usage();
        } else {
            args.push_back(argv[i]);
        }
    }
    if (!(dpi > 0) || dpi > 100000) return usage();
    try {
        initEngine();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pagetool: %s\n", e.what());
        return 1;
    }
    pdf_InstallContentInterpreter();
    pdf_InitContentResources();
    if (batchDir.empty()) {
        if (args.size() != 2) return usage();
        std::string reason;
        if (renderFile(args[0], args[1], pageNumber, dpi, timing, reason)) return 0;
        std::fprintf(stderr, "pagetool: %s: %s\n", args[0].c_str(), reason.c_str());
        return 1;
    }
    if (args.empty()) return usage();
    for (const std::string& path : args) {
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string reason;
        if (renderFile(path, batchDir + "/" + name + ".ppm", pageNumber, dpi, timing, reason))
            std::printf("%s\tok\n", name.c_str());
        else
            std::printf("%s\t%s\n", name.c_str(), reason.c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return renderMain(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "rewrite") == 0) return rewriteMain(argc, argv);
    if (argc < 3 || std::strcmp(argv[1], "interpret") != 0) return usage();
    Options options;
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            options.pageNumber = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--all-pages") == 0) {
            options.allPages = true;
        } else if (std::strcmp(argv[i], "--annots") == 0) {
            options.annots = true;
        } else if (std::strcmp(argv[i], "--bounds") == 0) {
            options.bounds = true;
        } else if (std::strcmp(argv[i], "--glyphs") == 0) {
            options.glyphs = true;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return usage();
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) return usage();

    pdf_InstallContentInterpreter();
    try {
        initEngine();  // FreeType, the built-in faces, the device colour spaces
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pagetool: %s\n", e.what());
        return 1;
    }
    int status = 0;
    for (const std::string& path : inputs) {
        std::string prefix = inputs.size() > 1 ? path + "\t" : std::string();
        Pdf_Document doc;
        UString wide = gf_Utf8ToUString(path);
        bool loaded = !(doc.loadW(wide, "") && doc.repairW(wide, "")) && !doc.loadPageList();
        int first = options.allPages ? 1 : options.pageNumber;
        int last = options.allPages ? (loaded ? doc.getPageCount() : 1) : options.pageNumber;
        for (int n = first; n <= last; ++n) {
            std::string pagePrefix = options.allPages ? prefix + "page " + std::to_string(n) + "\t" : prefix;
            PageResult r;
            if (!loaded || interpretPage(doc, n, options, r)) {
                std::printf("%snot loaded\n", pagePrefix.c_str());
                if (inputs.size() == 1 && !options.allPages) status = 1;
                if (!loaded) break;
                continue;
            }
            printResult(pagePrefix, options, r);
        }
        if (!loaded && inputs.size() == 1) status = 1;
    }
    return status;
}
