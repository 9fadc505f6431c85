/*
 * Implements the reading side of Pdf_Page: the table that maps annotation /Subtype names to codes,
 * the page box found by walking /Parent for a /MediaBox and clipping it by /CropBox, the /Rotate
 * value, the interpretation of /Contents into a display list, and additions to /Annots with a
 * duplicate check. Methods take the file from file_ and fall back to the owning document's file;
 * loadContents stores that file in file_. The display list is built once by loadContents and
 * dropped by release, which also lets the resource manager purge its cache.
 */
#include "document/pdfpage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "base/log.h"
#include "content/interpreter.h"
#include "document/pdf_doc.h"
#include "file/file.h"
#include "file/parse.h"
#include "resources/res_mgr.h"

namespace {
const char* const kSourceFile = "pdfpage";
}  // namespace

// Lookups scan in row order, so the codes need not be sorted; 16 sits after 18, and codes with no
// row, such as 20 or 23, give null from pdf_AnnotSubtypeName.
const Pdf_AnnotSubtypeRow annotSubtypeTable[24] = {
    {1, "Text"},       {2, "Link"},       {3, "FreeText"},   {4, "Line"},     {5, "Square"},
    {6, "Circle"},     {7, "Polygon"},    {8, "PolyLine"},   {9, "Highlight"}, {10, "Underline"},
    {11, "Squiggly"},  {12, "StrikeOut"}, {13, "Stamp"},     {14, "Caret"},   {15, "Ink"},
    {17, "Popup"},     {18, "FileAttachment"}, {16, "AdvInk"}, {28, "TextEdit"}, {21, "Widget"},
    {22, "Screen"},    {19, "Sound"},     {27, "Redact"},    {29, "RichMedia"},
};

int pdf_AnnotSubtypeFromName(const char* name)
{
    if (!name) return 0;
    for (const Pdf_AnnotSubtypeRow& row : annotSubtypeTable) {
        // The match is case-sensitive, so "text" gives 0.
        if (std::strcmp(row.name, name) == 0) return row.code;
    }
    return 0;
}

const char* pdf_AnnotSubtypeName(int code)
{
    for (const Pdf_AnnotSubtypeRow& row : annotSubtypeTable) {
        if (row.code == code) return row.name;
    }
    return nullptr;
}

namespace {

constexpr int kSubtypeFileAttachment = 18;
constexpr int kSubtypeWidget = 21;

int subtypeOf(const Gf_DictR& annot)
{
    if (!annot) return 0;
    Gf_NameR name = annot.getItem("Subtype").asName();
    return name ? pdf_AnnotSubtypeFromName(name.toName()) : 0;
}

// The object number under which the file holds the annotation's dictionary:
// that of a reference that leads to a dictionary, 0 for anything else.
unsigned objectNumberOf(const Gf_ObjectR& annot, const Gf_DictR& dict)
{
    if (!dict) return 0;
    Gf_RefR ref = annot.asRef();
    if (!ref) return 0;
    return static_cast<unsigned>(ref.getNum());
}

}  // namespace

Pdf_Page::~Pdf_Page()
{
    release();
}

void Pdf_Page::release()
{
    gf_DropDisplayList(displayList_);
    displayList_ = nullptr;
    // Resources held only by the cache now are no longer needed.
    if (file_ && file_->resourceManager) file_->resourceManager->purgeUnused();
}

void Pdf_Page::getPageBBoxFromParent(Gf_DictR dict, double* x0, double* y0, double* x1, double* y1)
{
    Pdf_File* file = file_ ? file_ : (document_ ? document_->getFile() : nullptr);
    // Nodes already looked at: a /Parent chain that comes back ends the walk.
    std::unordered_set<const void*> seen;
    Gf_DictR node = dict;
    // insert(...).second is false for a node already seen, so a /Parent cycle ends the loop and
    // falls through to the Letter default.
    while (node && seen.insert(node.get()).second) {
        Gf_Rect crop;
        Gf_ArrayR cropArray = node.getResolved(file, "CropBox").asArray();
        if (cropArray) crop = pdf_ToRect(cropArray);

        Gf_ObjectR media = node.getResolved(file, "MediaBox");
        // A /MediaBox that is still a reference here is resolved once more; without a file it
        // counts as absent.
        if (media && media.getType() == OBJ_REF) media = file ? file->resolve(media) : Gf_ObjectR();
        Gf_ArrayR mediaArray = media.asArray();
        if (mediaArray) {
            Gf_Rect box = pdf_ToRect(mediaArray);
            // The crop box only narrows the media box when it is not degenerate; for example, crop
            // [0 0 500 700] inside media [0 0 612 792] gives [0 0 500 700].
            if (crop.x0 < crop.x1 && crop.y0 < crop.y1) box = crop.intersect(box);
            // /UserUnit is read from this page's own dictionary, whichever node held the box, and
            // is taken with toInt; a unit of 2 turns [0 0 612 792] into [0 0 1224 1584].
            if (dict_) {
                Gf_ObjectR unit = dict_.getItem("UserUnit");
                if (file) file->resolveInPlace(unit);
                if (unit && unit.getType() == OBJ_NUMERIC) {
                    int scale = unit.toInt();
                    box.x0 *= scale;
                    box.y0 *= scale;
                    box.x1 *= scale;
                    box.y1 *= scale;
                }
            }
            *x0 = box.x0;
            *y0 = box.y0;
            *x1 = box.x1;
            *y1 = box.y1;
            return;
        }
        node = node.getResolvedDict(file, "Parent");
    }
    GF_WARN("No parent item found to get BBox info. Defaulting to Letter.");
    *x0 = 0;
    *y0 = 0;
    *x1 = 612;
    *y1 = 792;
}

void Pdf_Page::getPageBBox(double* x0, double* y0, double* x1, double* y1)
{
    getPageBBoxFromParent(dict_, x0, y0, x1, y1);
}

Gf_Rect Pdf_Page::getVisibleBox()
{
    // Only a non-empty cached box is reused; a degenerate one, such as the all-zero box before the
    // first call, is computed again on every call.
    if (!(visibleBox_.x0 < visibleBox_.x1) || !(visibleBox_.y0 < visibleBox_.y1))
        getPageBBox(&visibleBox_.x0, &visibleBox_.y0, &visibleBox_.x1, &visibleBox_.y1);
    return visibleBox_;
}

int Pdf_Page::getPageSize(double* width, double* height)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The size comes from absolute differences, so a box written with x1 < x0 still gives a
    // positive width.
    getPageBBox(&x0, &y0, &x1, &y1);
    *width = std::max(x0, x1) - std::min(x0, x1);
    *height = std::max(y0, y1) - std::min(y0, y1);
    return 0;
}

int Pdf_Page::getRotate()
{
    Gf_ObjectR rotate = dict_ ? dict_.getItem("Rotate") : Gf_ObjectR();
    // A /Rotate held as a reference, or any other non-number, counts as 0 here; loadContents
    // resolves it instead.
    int r = (rotate && rotate.getType() == OBJ_NUMERIC) ? rotate.toInt() : 0;
    // Reduced into 0..359 for every value, negative multiples of a turn included.
    return ((r % 360) + 360) % 360;
}

Gf_Error* Pdf_Page::loadContents(bool flag)
{
    // Later calls do nothing while a display list exists; unloadContents must run first for the
    // contents to be interpreted again.
    if (displayList_) return nullptr;
    if (!file_ && document_) file_ = document_->getFile();
    if (!file_ || !dict_)
        return gf_Throw0("Pdf_Page::loadContents", kSourceFile, __LINE__, "Page is not loaded.");
    try {
        GF_TRACE("load page {\n");
        // The visible box is already scaled by /UserUnit.
        Gf_Rect box = getVisibleBox();
        // The swaps normalise a box written with reversed corners, so contentBox_ keeps x0 <= x1
        // and y0 <= y1.
        if (box.x0 > box.x1) std::swap(box.x0, box.x1);
        if (box.y0 > box.y1) std::swap(box.y0, box.y1);
        contentBox_ = box;
        GF_TRACE("bbox [%g %g %g %g]\n", box.x0, box.y0, box.x1, box.y1);

        rotation_ = 0;
        Gf_ObjectR rotate = dict_.getResolved(file_, "Rotate");
        // Unlike getRotate, rotation_ keeps the raw integer, so -90 stays -90.
        if (rotate && rotate.getType() == OBJ_NUMERIC) rotation_ = rotate.toInt();
        GF_TRACE("rotate %d\n", rotation_);

        resources_ = dict_.getResolvedDict(file_, "Resources");
    } catch (const std::exception& e) {
        return gf_Throw0("Pdf_Page::loadContents", kSourceFile, __LINE__, "%s", e.what());
    }
    // This call runs outside the try, so its own error value is returned unchanged.
    return loadPageContentsPrivate(file_, &displayList_, file_->resourceManager, resources_,
                                   dict_.getItem("Contents"), flag);
}

Gf_Error* loadPageContentsPrivate(Pdf_File* file, Gf_DisplayList** out, Pdf_ResourceManager* manager,
                                  Gf_DictR resources, Gf_ObjectR contents, bool flag)
{
    try {
        Gf_ObjectR resolved = file->resolve(contents);
        // A missing /Contents, or one that resolves to nothing, yields an empty display list
        // rather than an error.
        if (!resolved) {
            *out = gf_NewDisplayList();
            return nullptr;
        }
        std::unique_ptr<Pdf_CSInterpreter> interpreter(pdf_NewCSInterpreter());
        if (!interpreter) throw PdfException("No content interpreter is available.");
        Gf_Error* result;
        Gf_ArrayR streams = resolved.asArray();
        // An array runs its streams in sequence; anything else is passed to runStream in its
        // unresolved form.
        if (streams)
            result = interpreter->runStreamArray(file, manager, resources, streams, flag);
        else
            result = interpreter->runStream(file, manager, resources, contents, flag);
        *out = gf_KeepDisplayList(interpreter->displayList());
        // The display list is kept before the interpreter is destroyed, so *out outlives the
        // interpreter.
        interpreter.reset();
        return result;
    } catch (...) {
        return gf_Throw0("loadPageContentsPrivate", kSourceFile, 192,
                         "An error occured interpreting page content stream");
    }
}

void Pdf_Page::unloadContents()
{
    release();
}

int Pdf_Page::getAnnotCount()
{
    if (!annots_) return 0;
    return annots_.size();
}

Gf_ObjectR Pdf_Page::getAnnot(int index)
{
    if (!annots_ || index < 0) return Gf_ObjectR();
    return annots_.getItem(static_cast<unsigned>(index));
}

int Pdf_Page::getAnnotSubtype(int index)
{
    // Falls back to the document's file for a page that loadContents has not yet run on.
    Pdf_File* file = file_ ? file_ : (document_ ? document_->getFile() : nullptr);
    if (!file) return 0;
    return subtypeOf(file->resolve(getAnnot(index)).asDict());
}

void Pdf_Page::loadAdditionalActions()
{
    if (!dict_ || !dict_.hasItem("AA")) return;
    Pdf_File* file = file_ ? file_ : (document_ ? document_->getFile() : nullptr);
    // Without a file the actions are cleared; a page without /AA keeps whatever an earlier call
    // stored.
    additionalActions_ = file ? file->resolve(dict_.getItem("AA")).asDict() : Gf_DictR();
}

Gf_DictR Pdf_Page::getAdditionalActions()
{
    return additionalActions_;
}

bool Pdf_Page::hasAnnot(Gf_RefR annot)
{
    Pdf_File* file = file_ ? file_ : (document_ ? document_->getFile() : nullptr);
    if (!file) throw PdfException("No document is open.");

    Gf_DictR dict = file->resolve(annot).asDict();
    int subtype = subtypeOf(dict);
    // File attachments and widgets always count as new.
    if (subtype == kSubtypeWidget || subtype == kSubtypeFileAttachment) return false;
    // Annotations are matched by object number, so two references with one number count as one
    // annotation; a direct dictionary has number 0.
    unsigned number = objectNumberOf(annot, dict);

    int count = getAnnotCount();
    for (int i = 0; i < count; ++i) {
        Gf_ObjectR listed = getAnnot(i);
        Gf_DictR listedDict = file->resolve(listed).asDict();
        int listedSubtype = subtypeOf(listedDict);
        // Listed widgets and file attachments are skipped as well, so they never make another
        // annotation look present.
        if (listedSubtype == kSubtypeWidget || listedSubtype == kSubtypeFileAttachment) continue;
        if (objectNumberOf(listed, listedDict) == number) return true;
    }
    return false;
}

int Pdf_Page::addAnnot(Gf_RefR annot)
{
    if (hasAnnot(annot)) return -1;
    // hasAnnot has already thrown when neither file_ nor a document file exists.
    Pdf_File* file = file_ ? file_ : document_->getFile();

    // No list yet (no /Annots, or one that holds none): make one.
    if (!annots_) {
        // The new array becomes its own object, and the page dictionary is rewritten so that
        // /Annots refers to it.
        annots_ = Gf_ArrayR(4);
        Gf_RefR arrayRef = file->addObject(annots_);
        dict_.putItem("Annots", arrayRef);
        file->updateObject(ref_.asRef(), dict_);
    }
    annots_.pushItem(annot);

    // A direct /Annots gives no reference here, so no separate object is updated.
    Gf_RefR held = dict_.getItem("Annots").asRef();
    if (held) file->updateObject(held, annots_);
    return 0;
}
