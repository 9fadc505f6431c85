/*
 * Manages the annotation dictionaries in a document's file: it creates one with its type, subtype,
 * rectangle and page, loads an existing one, and turns its appearance streams into display lists.
 * Each appearance state ('N', 'D') has three map entries: the form reference, the form object
 * taken from the file's resource manager, and an owned interpreter that ran it. loadAppearanceItem
 * fills all three, and unloadAppearance deletes the interpreters. setImageAppearance wraps an
 * image in two nested form streams, stores the outer one under /AP /N and reloads the appearance
 * from it. A file attachment embeds the file and links a file specification to it from /FS.
 */
#include "annots/annot.h"

#include <clocale>
#include <cstdio>
#include <cstring>

#include "base/random.h"
#include "content/interpreter.h"
#include "document/pdf_doc.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "file/file_private.h"
#include "objects/packobj.h"

const char randomNameAlphabet[27] = "PQLAMZNXKOISWEDCVFRTGBHJYU";

namespace {

const char* kSourceFile = "annot";

// "%f" of a number, with a decimal point whatever the process locale.
std::string fixed6(double v)
{
    // snprintf "%f" follows the process locale, so under a comma-decimal locale 1.5 prints as
    // "1,500000". The loop below turns that into "1.500000", which content streams need.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    for (char* p = buf; *p; ++p)
        if (*p == ',') *p = '.';
    return buf;
}

// Every method that touches the file goes through this, so a missing document or file becomes a
// PdfException before anything is written.
Pdf_File* fileOf(Pdf_Document* doc)
{
    if (!doc || !doc->getFile()) throw PdfException("No document is open.");
    return doc->getFile();
}

// A name of count letters of randomNameAlphabet.
std::string randomName(int count)
{
    // Each random byte picks a letter by b % 26, so count 12 gives a twelve-letter name drawn only
    // from randomNameAlphabet.
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    gf_RandomBytes(bytes.data(), bytes.size());
    std::string name;
    for (unsigned char b : bytes) name += randomNameAlphabet[b % 26];
    return name;
}

} // namespace

Pdf_Annot::Pdf_Annot()
{
    // Both states get entries up front, so lookups find their keys and the interpreter slots start
    // null; deleting null in unloadAppearance or loadAppearanceItem does nothing.
    for (char state : {'N', 'D'}) {
        forms_[state] = Gf_RefR();
        formObjects_[state] = Pdf_XObjectR();
        interpreters_[state] = nullptr;
    }
}

Pdf_Annot::~Pdf_Annot()
{
    // The interpreters are deleted before the taken forms and form references are released.
    unloadAppearance();
    formObjects_.clear();
    forms_.clear();
}

void Pdf_Annot::unloadAppearance()
{
    for (char state : {'N', 'D'}) {
        auto it = interpreters_.find(state);
        // A slot that was never filled or is already null is passed over, so calling this twice is
        // harmless.
        if (it == interpreters_.end() || !it->second) continue;
        delete it->second;
        it->second = nullptr;
    }
}

void Pdf_Annot::generateAppearance(int) {}

void Pdf_Annot::create(Pdf_Document* doc, Gf_Rect rect)
{
    // doc_ is set first because setPage reads it. fileOf throws before any dictionary is made when
    // there is no document.
    doc_ = doc;
    Pdf_File* file = fileOf(doc);
    dict_ = Gf_DictR(true);
    ref_ = file->addObject(dict_);
    dict_.putName("Type", "Annot");
    setSubtype(18);
    setRect(rect);
    setPage();
}

void Pdf_Annot::load(Pdf_Document* doc, Gf_RefR ref)
{
    ref_ = ref;
    doc_ = doc;
    dict_ = fileOf(doc)->resolve(ref).asDict();
    loadAppearance();
}

int Pdf_Annot::getSubtype()
{
    Gf_NameR name = dict_.getItem("Subtype").asName();
    if (name.isEmpty()) return 0;
    return pdf_AnnotSubtypeFromName(name.toName());
}

void Pdf_Annot::setSubtype(const int& code)
{
    const char* name = pdf_AnnotSubtypeName(code);
    // A code with no name row still gives the dictionary a /Subtype.
    dict_.putName("Subtype", name ? name : "Comment");
}

void Pdf_Annot::setRect(const Gf_Rect& rect)
{
    Gf_ArrayR a(4);
    a.pushReal(rect.x0);
    a.pushReal(rect.y0);
    a.pushReal(rect.x1);
    a.pushReal(rect.y1);
    dict_.putItem("Rect", a);
}

void Pdf_Annot::setPage()
{
    if (!doc_) throw PdfException("No document is open.");
    Pdf_Page* page = doc_->loadPage();
    if (!page) throw PdfException("Page not found.");
    dict_.putItem("P", page->getRef());
}

int Pdf_Annot::getFlags()
{
    Gf_ObjectR f = dict_.getItem("F");
    if (f.isEmpty()) return 0;
    return f.toInt();
}

std::string Pdf_Annot::getAppearanceState()
{
    Gf_ObjectR as = dict_.getItem("AS");
    // A missing /AS gives an empty string, while an /AS of another type throws. loadAppearanceItem
    // relies on this to compare state keys.
    if (!as) return std::string();
    Gf_NameR name = as.asName();
    if (name.isEmpty()) throw PdfException("Type Invalid");
    return name.toName();
}

unsigned Pdf_Annot::getObjNum()
{
    // Finds the number by a linear search of the xref table for the very same dictionary object,
    // not an equal one.
    if (dict_.isEmpty() || !doc_ || !doc_->getFile() || !doc_->getFile()->priv) return 0;
    const std::vector<Pdf_XrefEntry>& table = doc_->getFile()->priv->table;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].object.isSame(dict_)) return unsigned(i);
    return 0;
}

Gf_Error* Pdf_Annot::loadAppearance()
{
    // Subtype 17 is left without appearance streams or interpreters.
    if (getSubtype() == 17) return nullptr; // Popup
    Pdf_File* file = fileOf(doc_);
    Gf_DictR ap = file->resolve(dict_.getItem("AP")).asDict();
    if (ap.isEmpty()) {
        // The hook gets one chance to add /AP before the lookup is repeated.
        generateAppearance(0);
        ap = file->resolve(dict_.getItem("AP")).asDict();
        if (ap.isEmpty()) return gf_Throw0("Pdf_Annot::loadAppearance", kSourceFile, 471, "No AP Dict found.");
    }
    loadAppearanceItem(ap, 'N');
    loadAppearanceItem(ap, 'D');
    return nullptr;
}

Gf_Error* Pdf_Annot::loadAppearanceItem(const Gf_DictR& ap, char state)
{
    static const char* fn = "Pdf_Annot::loadAppearanceItem";
    Pdf_File* file = fileOf(doc_);
    Gf_ObjectR entry = ap.getItem(std::string(1, state));
    if (!entry) return gf_Throw0(fn, kSourceFile, 455, "No appearance stream found.");

    Gf_RefR form;
    Gf_RefR entryRef = entry.asRef();
    // An entry can be a stream reference, used directly as the form. Otherwise it is a dictionary
    // of sub-states, from which the one named by /AS is chosen, falling back to "Off". If neither
    // exists, the form stays empty and the function returns the error.
    if (!entryRef.isEmpty() && file->isStreamObject(entryRef)) {
        form = entryRef;
    } else {
        Gf_DictR states = file->resolve(entry).asDict();
        if (!states.isEmpty()) {
            Gf_ObjectR chosen;
            bool matched = false;
            for (const auto& kv : states.entries()) {
                std::string as = getAppearanceState();
                if (kv.first == as) {
                    chosen = states.getItem(as);
                    matched = true;
                    break;
                }
            }
            if (!matched) chosen = states.getItem("Off");
            form = chosen.asRef();
        }
    }
    if (!form) return gf_Throw0(fn, kSourceFile, 455, "No appearance stream found.");
    forms_[state] = form;

    Pdf_ResourceManager* manager = file->resourceManager;
    Pdf_XObjectR xobject = manager ? manager->takeXObject(file, form, std::string()) : Pdf_XObjectR();
    formObjects_[state] = xobject;
    if (!xobject) return gf_Throw0(fn, kSourceFile, 445, "No XObject found in store");

    // The slot is a reference into the map, so deleting the previous interpreter before replacing
    // it keeps a reload from leaving the old one behind.
    Pdf_CSInterpreter*& interpreter = interpreters_[state];
    delete interpreter;
    interpreter = pdf_NewCSInterpreter();
    if (!interpreter) return gf_Throw0(fn, kSourceFile, 448, "Failed to create interpreter instance");
    interpreter->runXObject(file, manager, xobject, std::string(), Gf_DictR());
    return nullptr;
}

Pdf_CSInterpreter* Pdf_Annot::getInterpreter(char state) const
{
    auto it = interpreters_.find(state);
    return it == interpreters_.end() ? nullptr : it->second;
}

Gf_RefR Pdf_Annot::getAppearanceForm(char state) const
{
    auto it = forms_.find(state);
    return it == forms_.end() ? Gf_RefR() : it->second;
}

void Pdf_Annot::setAppearance(const std::string& state, Gf_ObjectR form)
{
    Pdf_File* file = fileOf(doc_);
    Gf_DictR ap = file->resolve(dict_.getItem("AP")).asDict();
    if (ap) {
        ap.putItem(state, form);
    } else {
        dict_.putItem("AP", Gf_DictR(state, form));
    }
}

void Pdf_Annot::setImageAppearance(const Gf_ObjectR& image, const double& width, const double& height,
                                   const double& opacity)
{
    Pdf_File* file = fileOf(doc_);

    Gf_Matrix m;
    m.rotate(0);
    m.a *= width;
    m.c *= width;
    m.b *= height;
    m.d *= height;
    m.e *= width;
    m.f *= height;

    // A fresh random resource name keeps the image's key in the inner form's /XObject dictionary.
    const std::string name = randomName(12);
    // The cm matrix scales the image's unit square to width x height, and the nested q/Q pairs
    // keep that transform inside this stream.
    std::string content = "q\nq\nq\n" + fixed6(m.a) + " " + fixed6(m.b) + " " + fixed6(m.c) + " " + fixed6(m.d) +
                          " " + fixed6(m.e) + " " + fixed6(m.f) + " cm\n/" + name + " Do\nQ\nQ\nQ\n";

    Gf_DictR inner = packobj("<< /Subtype /Form/Filter [ /FlateDecode ]/Length 0/Name /FRM/Resources << /ProcSet "
                             "[ /PDF /ImageC ] >>/Type /XObject/BBox [ 0 0 %f %f ]/FormType 1>>",
                             width, height)
                         .asDict();
    if (inner.isEmpty()) throw PdfException("Type Invalid");
    Gf_DictR xobjects(true);
    xobjects.putItem(name, image);
    Gf_DictR resources(true);
    resources.putItem("XObject", xobjects);
    inner.putItem("Resources", resources);
    Gf_RefR innerRef = file->addFlateStreamString(content, inner);
    if (innerRef.isEmpty() || innerRef.getType() != OBJ_REF) throw PdfException("Type Invalid");

    // The outer form draws the inner one as /F (its object and generation fill %r) under graphics
    // state R0. R0 carries the opacity as both stroke (CA) and fill (ca) alpha.
    Gf_DictR outer =
        packobj("<< /Subtype /Form/Length 0/Filter [ /FlateDecode ]/Matrix [ 1 0 0 1 0 0 ]/Resources << /XObject << "
                "/F %r >> /ProcSet [ /PDF ] /ExtGState << /R0 << /CA %f /ca %f /AIS false /Type /ExtGState >> >> "
                ">>/Type /XObject/BBox [ -0 -0 %f %f ]/FormType 1>>",
                innerRef.getNum(), innerRef.getGen(), opacity, opacity, width, height)
            .asDict();
    if (outer.isEmpty()) throw PdfException("Type Invalid");
    Gf_RefR outerRef = file->addFlateStreamString("/R0 gs\n/F Do\n", outer);

    dict_.putItem("C", packobj("[ 1 0 0 1 ]"));
    // /F is set to 4 only when the annotation has no flags or flags of 0, so existing flags are
    // kept.
    if (getFlags() == 0) dict_.putInt("F", 4);
    dict_.putReal("CA", opacity);
    dict_.putName("Type", "Annot");
    setAppearance("N", outerRef);
    // Reloading builds the display list from the new /N form, since the earlier interpreter was
    // run on the old one.
    loadAppearance();
}

UString pdf_AttachmentFileName(const UString& path)
{
    // For example, "C:\docs\a.txt" first skips the drive, then the last backslash at index 7 moves
    // start to 8, giving "a.txt".
    size_t start = 0;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        start = 2;
    size_t sep = path.find_last_of(u"\\/");
    if (sep != UString::npos && sep + 1 > start) start = sep + 1;
    UString name = path.substr(start);
    const size_t kMax = 255;
    if (name.size() <= kMax) return name;
    size_t dot = name.rfind(u'.');
    // The extension, dot included, is kept only when it is at most 32 units long. For a 300-unit
    // name ending in ".pdf", this gives 251 units of stem plus ".pdf", 255 in all.
    UString ext = (dot != UString::npos && name.size() - dot <= 32) ? name.substr(dot) : UString();
    UString stem = name.substr(0, kMax - ext.size());
    // Do not leave half a surrogate pair at the cut.
    if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
    return stem + ext;
}

void Pdf_AnnotFileAttachment::setAttachedFile(const UString& path)
{
    Pdf_File* file = fileOf(doc_);
    // The embedded stream sits under /EF /F, while /UF holds the shortened display name; the
    // specification itself is added as an indirect object.
    Gf_RefR embedded = file->addEmbeddedFile(path);
    Gf_DictR fileSpec(true);
    fileSpec.putItem("EF", Gf_DictR("F", embedded));
    fileSpec.putItem("UF", Gf_StringR(pdf_AttachmentFileName(path)));
    fileSpec.putName("Type", "Filespec");
    Gf_RefR specRef = file->addObject(fileSpec);
    dict_.putItem("FS", specRef);
}
