// Page content editing: new content streams before or after a page's content,
// and form XObjects, graphics-state dictionaries and optional-content groups
// put into a page's (or a form's) resources under fresh names.
#include <algorithm>
#include <limits>

#include "content/compose.h"
#include "content/interpreter.h"
#include "document/pdf_doc.h"
#include "document/pdfpage.h"
#include "file/file.h"

namespace {

// dict's entry under key resolved as a dictionary; a new direct one is put
// there when it is missing or not a dictionary.
Gf_DictR ensureDict(Pdf_File* file, Gf_DictR dict, const std::string& key)
{
    // A wrong-typed entry, such as a number or a name, is overwritten by the new dictionary rather
    // than kept alongside it.
    Gf_DictR value = file->resolve(dict.getItem(key)).asDict();
    if (!value) {
        value = Gf_DictR(true);
        dict.putItem(key, value);
    }
    return value;
}

// The same for an array.
Gf_ArrayR ensureArray(Pdf_File* file, Gf_DictR dict, const std::string& key)
{
    // As in ensureDict, an entry of any other type is replaced, so whatever it held is lost from
    // this dictionary.
    Gf_ArrayR value = file->resolve(dict.getItem(key)).asArray();
    if (!value) {
        value = Gf_ArrayR(1);
        dict.putItem(key, value);
    }
    return value;
}

// Whether an optional-content group dictionary is visible on view: its
// /Usage /View /ViewState is not OFF.
bool visibleOnView(Pdf_File* file, Gf_ObjectR ocg)
{
    Gf_DictR group = file->resolve(ocg).asDict();
    // A group that does not resolve to a dictionary counts as visible, and so does a group missing
    // any of the /Usage, /View or /ViewState levels.
    if (!group) return true;
    Gf_DictR usage = file->resolve(group.getItem("Usage")).asDict();
    Gf_DictR view = usage ? file->resolve(usage.getItem("View")).asDict() : Gf_DictR();
    Gf_NameR state = view ? file->resolve(view.getItem("ViewState")).asName() : Gf_NameR();
    return !(state && std::string(state.toName()) == "OFF");
}

} // namespace

// Tries prefix0, prefix1 and so on and stores value under the first free name. For example, with
// GS0 and GS1 taken and prefix "GS", the value goes in as GS2. The search has no upper bound, so
// it always ends with an insertion.
std::string pdf_UniqueResourceName(const std::string& prefix, Gf_DictR category, Gf_ObjectR value)
{
    for (unsigned n = 0;; ++n) {
        std::string name = prefix + std::to_string(n);
        if (!category.hasItem(name)) {
            category.putItem(name, value);
            return name;
        }
    }
}

// Walks owner → /Resources → the category dictionary, creating any missing level, so the value
// always lands in a dictionary reachable from owner.
std::string pdf_AddNamedResource(Pdf_File* file, Gf_DictR owner, const std::string& category,
                                 const std::string& prefix, Gf_ObjectR value)
{
    Gf_DictR resources = ensureDict(file, owner, "Resources");
    Gf_DictR named = ensureDict(file, resources, category);
    return pdf_UniqueResourceName(prefix, named, value);
}

// Prefers the page's own file and falls back to the document's. Every editing method starts here,
// so an unloaded page (no file or no page dictionary) throws before anything is changed.
Pdf_File* Pdf_Page::editFile() const
{
    Pdf_File* file = file_ ? file_ : (document_ ? document_->getFile() : nullptr);
    if (!file || !dict_) throw PdfException("Page is not loaded.");
    return file;
}

void Pdf_Page::saveContents()
{
    // The flag is cleared before the early returns, so it is false even when there is no display
    // list to write.
    modified_ = false;
    if (!displayList_ || !displayList_->root) return;
    std::string text;
    if (!pdf_WriteDisplayListContents(text, displayList_)) return;
    // setContents takes an unsigned length, so text longer than that type can hold is refused
    // rather than cut short by the cast.
    if (text.size() > std::numeric_limits<unsigned>::max()) throw PdfException("content stream too large");
    setContents(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()));
}

void Pdf_Page::setContents(const unsigned char* data, unsigned length)
{
    Pdf_File* file = editFile();
    modified_ = false;
    // The page's /Contents becomes this single new stream. Any earlier stream or array is no
    // longer referenced from the page.
    Gf_RefR stream = file->addFlateStream(data, length, Gf_DictR(true));
    dict_.putItem("Contents", stream);
}

void Pdf_Page::insertContentStream(Gf_RefR stream, bool atFront)
{
    Pdf_File* file = editFile();
    Gf_ObjectR current = dict_.getItem("Contents");
    // An indirect array is resolved and then edited in place, so the page keeps its existing
    // reference to it.
    Gf_ArrayR streams = file->resolve(current).asArray();
    if (!streams) {
        // Converts a single /Contents value to an array. It is kept only when it is a reference to
        // a stream object. A direct value, a non-stream target or no entry at all leaves the new
        // array empty before the insert.
        streams = Gf_ArrayR(2);
        Gf_RefR single = current.asRef();
        if (single && file->isStreamObject(single)) streams.pushItem(single);
        dict_.putItem("Contents", streams);
    }
    if (atFront)
        streams.insertItem(0, stream);
    else
        streams.pushItem(stream);
}

void Pdf_Page::wrapContents(Gf_RefR stream)
{
    Pdf_File* file = editFile();
    // Without existing content there is nothing to isolate, so the stream is simply added.
    if (!dict_.hasItem("Contents")) {
        insertContentStream(stream, false);
        return;
    }
    // Brackets the old content in q … Q before the new stream is appended, so the new stream
    // starts from the page's initial graphics state. For example, [A] becomes [q, A, Q, stream].
    // The q must go in first and the Q after all old streams for the bracketing to enclose them.
    insertContentStream(file->addFlateStreamString("q ", Gf_DictR(true)), true);
    insertContentStream(file->addFlateStreamString("Q ", Gf_DictR(true)), false);
    insertContentStream(stream, false);
}

void Pdf_Page::appendContent(const std::string& data, int length)
{
    Pdf_File* file = editFile();
    // Clamps the byte count: a negative length gives an empty stream, and a length past the end is
    // cut to the string size. For example, length 10 with 4 bytes of data keeps 4.
    size_t n = length < 0 ? 0 : std::min(size_t(length), data.size());
    wrapContents(file->addFlateStreamString(data.substr(0, n), Gf_DictR(true)));
}

void Pdf_Page::prependContent(const std::string& data, int length)
{
    Pdf_File* file = editFile();
    size_t n = length < 0 ? 0 : std::min(size_t(length), data.size());
    // Unlike appendContent, no q/Q bracketing is added, so state set up here carries into the
    // page's existing content.
    insertContentStream(file->addFlateStreamString(data.substr(0, n), Gf_DictR(true)), true);
}

std::string Pdf_Page::addExtGStateResource(Gf_RefR gs)
{
    return pdf_AddNamedResource(editFile(), dict_, "ExtGState", "GS", gs);
}

std::string Pdf_Page::addExtGState(Pdf_ExtGStateR gs)
{
    // The graphics state is first written as an object in the file, and that reference is what
    // gets named under /ExtGState.
    return addExtGStateResource(pdf_CreateExtGState(gs, editFile()));
}

std::string Pdf_Page::addXObject(Gf_RefR xobject)
{
    Pdf_File* file = editFile();
    // XObjects are named Im0, Im1 and so on, whatever their subtype.
    std::string name = pdf_AddNamedResource(file, dict_, "XObject", "Im", xobject);
    Gf_DictR resources = dict_.getResolvedDict(file, "Resources");
    // A /ProcSet is added only when the resources have none; an existing one is left unchanged
    // even if it lacks the image entries.
    if (resources && !resources.hasItem("ProcSet")) {
        Gf_ArrayR procSet(3);
        procSet.pushItem(Gf_NameR("PDF"));
        procSet.pushItem(Gf_NameR("ImageB"));
        procSet.pushItem(Gf_NameR("ImageC"));
        resources.putItem("ProcSet", procSet);
    }
    return name;
}

std::string Pdf_Page::addOCG(Gf_RefR ocg)
{
    return registerOCG(dict_, ocg);
}

std::string Pdf_Page::registerOCG(Gf_DictR owner, Gf_RefR ocg)
{
    Pdf_File* file = editFile();
    // The resource name is added before the catalog is checked, so it is already present when the
    // catalog lookup below throws.
    std::string name = pdf_AddNamedResource(file, owner, "Properties", "Prop", ocg);

    Gf_DictR catalog = document_ ? document_->getCatalog() : Gf_DictR();
    if (!catalog) throw PdfException("Catalog not found.");
    Gf_DictR properties = ensureDict(file, catalog, "OCProperties");
    // The group is appended without a duplicate check, so registering it twice lists it twice in
    // /OCGs.
    ensureArray(file, properties, "OCGs").pushItem(ocg);
    Gf_DictR config = ensureDict(file, properties, "D");
    Gf_ArrayR usage = ensureArray(file, config, "AS");

    bool haveView = false, havePrint = false;
    for (const Gf_ObjectR& element : usage.items()) {
        Gf_DictR entry = file->resolve(element).asDict();
        Gf_NameR event = entry ? file->resolve(entry.getItem("Event")).asName() : Gf_NameR();
        // Any /AS entry that is not a dictionary, or has no /Event name, aborts the registration
        // with an exception.
        if (!event) throw PdfException("Type Invalid");
        std::string kind = event.toName();
        bool view = kind == "View", print = kind == "Print";
        // Events other than View and Print are skipped. An entry without an /OCGs array also does
        // not count as covering its event, so a fresh entry is added for that event below.
        if (!view && !print) continue;
        Gf_ObjectR groups = entry.getItem("OCGs");
        Gf_ArrayR list = groups ? file->resolve(groups).asArray() : Gf_ArrayR();
        if (!list) continue;
        list.pushItem(ocg);
        haveView = haveView || view;
        havePrint = havePrint || print;
    }
    // Builds a /AS usage entry whose /Event and single /Category share the event name, listing
    // only this group.
    auto usageEntry = [&](const char* event) {
        Gf_DictR entry(true);
        entry.putName("Event", event);
        entry.putItem("Category", Gf_ArrayR(Gf_NameR(event)));
        entry.putItem("OCGs", Gf_ArrayR(ocg));
        usage.pushItem(entry);
    };
    if (!haveView) usageEntry("View");
    if (!havePrint) usageEntry("Print");

    // Under a base state of OFF (or Unchanged) a group not listed in /ON
    // starts hidden: list the group there when it is meant to be seen.
    Gf_NameR base = file->resolve(config.getItem("BaseState")).asName();
    // A missing /BaseState counts as ON, and under ON nothing more is needed. For example,
    // BaseState OFF with a group whose ViewState is not OFF adds the group to /D /ON.
    bool baseOn = !base || std::string(base.toName()) == "ON";
    if (!baseOn && visibleOnView(file, ocg)) ensureArray(file, config, "ON").pushItem(ocg);
    return name;
}
