/*
 * Reads an outline tree from the catalog entry named by key_ into linked heap items, and writes
 * that tree back as objects. Loading starts at the root's /First reference and follows /First and
 * /Next through loadChain. loadChain links each item into its slot before it reads the item's
 * dictionary, uses one set of object numbers to stop loops, and stops descending at
 * kMaxOutlineDepth. Saving first gives every item a reference through allocOutlineObjects, so
 * writeOutlineItem can write /Prev, /Next, /First and /Last links to items it has not written yet.
 * The tree owns every item together with its action and destination, and freeOutlineItems releases
 * them without recursion.
 */
#include "annots/annot_outline_tree.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "document/pdf_doc.h"
#include "file/file.h"
#include "objects/packobj.h"

namespace {

// Outline items nest a few levels deep in real documents; deeper nesting is
// read no further.
constexpr int kMaxOutlineDepth = 256;

bool isLiveRef(const Gf_ObjectR& value)
{
    // True only for a reference object that also tests as set; a /First or /Next of any other type
    // ends the walk at that point.
    return value.getType() == OBJ_REF && static_cast<bool>(value);
}

// Reads the sibling chain from ref. visited holds the object numbers read so
// far in this tree: a /Next or /First that leads back to one of them ends the
// chain there.
void loadChain(Pdf_OutlineItem** out, Pdf_File* file, Gf_RefR ref, std::set<int>& visited, int depth)
{
    Pdf_OutlineItem** slot = out;
    // insert(...).second is false for an object number that was already read, so the walk stops
    // there instead of looping; for example, A /Next B with B /Next A reads A and B once each.
    while (ref && visited.insert(ref.getNum()).second) {
        Pdf_OutlineItem* item = new Pdf_OutlineItem;
        // The item is linked before its dictionary is read, so a reference that does not resolve
        // to a dictionary still gives an item with the default title and no links.
        item->ref = ref;
        *slot = item;
        Gf_DictR dict = file->resolve(ref).asDict();
        GF_TRACE("load outline {\n");
        Gf_RefR next;
        if (dict) {
            Gf_StringR title = dict.getItem("Title").asString();
            if (title) item->title = title.toUString();
            if (!dict.getItem("Dest").isEmpty()) {
                item->destination = new Pdf_Destination;
                item->destination->load(file, dict.getItem("Dest"));
            }
            if (!dict.getItem("A").isEmpty()) {
                item->action = new Pdf_OutlineAction;
                item->action->load(file, dict.getItem("A"));
            }
            Gf_ObjectR first = dict.getItem("First");
            // Below kMaxOutlineDepth levels the item is kept, but its children are not read; depth
            // counts levels from the top-level chain, which is depth 0.
            if (isLiveRef(first) && depth < kMaxOutlineDepth)
                loadChain(&item->firstChild, file, first.asRef(), visited, depth + 1);
            Gf_ObjectR nextValue = dict.getItem("Next");
            if (isLiveRef(nextValue)) next = nextValue.asRef();
        }
        GF_TRACE("}\n");
        // slot moves to the new item's next field, so the following sibling is appended there;
        // next stays empty when the dictionary or a reference /Next is missing, and that ends the
        // loop.
        slot = &item->next;
        ref = next;
    }
}

Pdf_OutlineItem* lastOf(Pdf_OutlineItem* item)
{
    while (item && item->next) item = item->next;
    // Returns the last sibling of item's chain, or null when item is null.
    return item;
}

}  // namespace

void Pdf_Destination::load(Pdf_File* pdfFile, Gf_ObjectR dest)
{
    file = pdfFile;
    // Without a file the object is stored as given, unresolved.
    target = pdfFile ? pdfFile->resolve(dest) : dest;
}

void Pdf_OutlineAction::load(Pdf_File* pdfFile, Gf_ObjectR action)
{
    // Any missing piece (file, dictionary or /S name) leaves kind at PDF_ACTION_NONE.
    if (!pdfFile) return;
    Gf_DictR dict = pdfFile->resolve(action).asDict();
    if (!dict) return;
    Gf_NameR kindName = dict.getResolved(pdfFile, "S").asName();
    if (!kindName) return;
    const char* name = kindName.toName();
    if (std::strcmp(name, "GoTo") == 0) {
        kind = PDF_ACTION_GOTO;
        // Only a GoTo action fills destination, from its /D entry; URI and GoToR set only the kind
        // here.
        destination.load(pdfFile, dict.getItem("D"));
    } else if (std::strcmp(name, "URI") == 0) {
        kind = PDF_ACTION_URI;
    } else if (std::strcmp(name, "GoToR") == 0) {
        kind = PDF_ACTION_GOTOR;
    }
}

void freeOutlineItems(Pdf_OutlineItem* item)
{
    // An explicit stack instead of recursion: long sibling chains and deep
    // nesting must not exhaust the call stack.
    std::vector<Pdf_OutlineItem*> pending;
    // Each popped item has its firstChild and next read before it is deleted; the delete would
    // otherwise lose the rest of the tree.
    if (item) pending.push_back(item);
    while (!pending.empty()) {
        Pdf_OutlineItem* current = pending.back();
        pending.pop_back();
        if (current->firstChild) pending.push_back(current->firstChild);
        if (current->next) pending.push_back(current->next);
        delete current->action;
        delete current->destination;
        delete current;
    }
}

// Without a key the tree reads and writes the catalog's "Outlines" entry.
Pdf_OutlineTree::Pdf_OutlineTree() : key_("Outlines") {}

Pdf_OutlineTree::Pdf_OutlineTree(std::string key) : key_(std::move(key)) {}

Pdf_OutlineTree::~Pdf_OutlineTree()
{
    freeOutlineItems(first_);
}

void loadOutlineRecursive(Pdf_OutlineItem** out, Pdf_File* file, Gf_RefR ref)
{
    std::set<int> visited;
    loadChain(out, file, ref, visited, 0);
}

void Pdf_OutlineTree::load(Pdf_Document* document)
{
    GF_TRACE("load outlines {\n");
    // A missing document, file or catalog leaves the current tree untouched.
    if (!document || !document->getFile() || !document->getCatalog()) return;
    Pdf_File* file = document->getFile();
    Gf_ObjectR entry = document->getCatalog().getItem(key_);
    if (!entry) return;
    Gf_DictR root = file->resolve(entry).asDict();
    if (!root) return;
    Gf_ObjectR first = root.getItem("First");
    if (!isLiveRef(first)) return;
    // The old tree is freed only after the new root has a live /First, so a file without outlines
    // keeps the items already held.
    freeOutlineItems(first_);
    first_ = nullptr;
    loadOutlineRecursive(&first_, file, first.asRef());
}

int allocOutlineObjects(Pdf_File* file, Pdf_OutlineItem* item)
{
    int count = 0;
    std::vector<Pdf_OutlineItem*> pending;
    if (item) pending.push_back(item);
    while (!pending.empty()) {
        Pdf_OutlineItem* current = pending.back();
        pending.pop_back();
        // Items read from the file keep their reference, so writeOutlineItem later overwrites
        // those objects in place.
        if (!current->ref) current->ref = file->allocObject();
        // Nested items are counted as well; two top-level items with one child each give 4.
        ++count;
        if (current->next) pending.push_back(current->next);
        if (current->firstChild) pending.push_back(current->firstChild);
    }
    return count;
}

void writeOutlineItem(Pdf_OutlineItem* item, Pdf_File* file, Pdf_OutlineItem* parent)
{
    // (chain start, parent) pairs still to write.
    std::vector<std::pair<Pdf_OutlineItem*, Pdf_OutlineItem*>> pending;
    if (item) pending.emplace_back(item, parent);
    while (!pending.empty()) {
        Pdf_OutlineItem* current = pending.back().first;
        Pdf_OutlineItem* owner = pending.back().second;
        pending.pop_back();
        // previous restarts for each chain, so the first item of a chain gets no /Prev.
        Pdf_OutlineItem* previous = nullptr;
        for (; current; previous = current, current = current->next) {
            Gf_DictR dict(true);
            dict.putItem("Title", Gf_StringR(current->title));
            // owner is null only when the caller passes no parent, and then no /Parent is written.
            if (owner && owner->ref) dict.putItem("Parent", owner->ref);
            if (previous) dict.putItem("Prev", previous->ref);
            // For a chain A, B, C, A gets /Next B, B gets /Prev A and /Next C, and C gets /Prev B;
            // these refs exist because allocOutlineObjects ran first.
            if (current->next) dict.putItem("Next", current->next->ref);
            if (current->firstChild) {
                dict.putItem("First", current->firstChild->ref);
                dict.putItem("Last", lastOf(current->firstChild)->ref);
            }
            dict.putInt("Count", 0);
            if (current->action) {
                const Pdf_OutlineAction& action = *current->action;
                Gf_ObjectR value;
                switch (action.kind) {
                case PDF_ACTION_GOTO: {
                    Gf_DictR go(true);
                    go.putName("S", "GoTo");
                    go.putItem("D", action.destination.target);
                    value = go;
                    break;
                }
                case PDF_ACTION_GOTOR:
                    value = packobj("<< /Type /Action /S /GoToR /F (%s) /D [%i /Fit] /NewWindow true >>",
                                    action.file.c_str(), action.destination.page);
                    break;
                case PDF_ACTION_URI:
                    value = packobj("<< /Type /Action /S /URI /URI (%s) >>", action.uri.c_str());
                    break;
                default:
                    break;
                }
                // An action of another kind leaves /A empty.
                if (!value.isEmpty()) dict.putItem("A", value);
            }
            if (current->destination) dict.putItem("Dest", current->destination->target);
            // Writes into the reference that allocOutlineObjects gave current, so save must run
            // that allocation before this call.
            file->updateObject(current->ref, dict);
            // Child chains are pushed after their parent is written and take current as their
            // /Parent.
            if (current->firstChild) pending.emplace_back(current->firstChild, current);
        }
    }
}

void Pdf_OutlineTree::save(Pdf_Document* document)
{
    // In the shown code only detachFromCatalog sets modified_, so save writes nothing until it has
    // been called.
    if (!modified_ || !document || !document->getFile()) return;
    Pdf_File* file = document->getFile();
    int count = allocOutlineObjects(file, first_);
    Gf_DictR catalog = document->getCatalog();
    // The entry is removed even when the tree is empty, so saving an empty tree drops the key from
    // the catalog.
    if (catalog) catalog.removeItem(key_);
    if (first_) {
        Gf_DictR root(true);
        // /Type takes the key as its name.
        root.putName("Type", key_);
        root.putItem("First", first_->ref);
        root.putItem("Last", lastOf(first_)->ref);
        root.putInt("Count", count);
        Gf_RefR rootRef = file->addObject(root);
        if (catalog) catalog.putItem(key_, rootRef);
        // A local item that carries only the new root's reference gives each top-level item a
        // /Parent pointing at the root dictionary.
        Pdf_OutlineItem parent;
        parent.ref = rootRef;
        writeOutlineItem(first_, file, &parent);
    }
}

void Pdf_OutlineTree::detachFromCatalog(Pdf_File* file, Gf_ObjectR trailer)
{
    if (file) {
        Gf_DictR trailerDict;
        // The trailer may be a reference or a direct dictionary.
        if (trailer.getType() == OBJ_REF && trailer)
            trailerDict = file->resolve(trailer).asDict();
        else
            trailerDict = trailer.asDict();
        if (trailerDict) {
            Gf_ObjectR root = trailerDict.getItem("Root");
            Gf_RefR rootRef = root.asRef();
            // /Root may likewise be a reference to resolve or a direct dictionary.
            Gf_DictR catalog = rootRef ? file->resolve(root).asDict() : root.asDict();
            if (catalog) {
                catalog.removeItem(key_);
                // Only a catalog reached through a reference is written back with updateObject; a
                // direct catalog is changed in place.
                if (rootRef) file->updateObject(rootRef, catalog);
            }
        }
    }
    // Set even without a file, so the next save rewrites the tree.
    modified_ = true;
}
