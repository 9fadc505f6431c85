#include "document/pdf_pagetree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "base/log.h"
#include "file/file.h"

namespace {

const char* const kSourceFile = "pdf_pagetree";

// Page trees of real documents are a few levels deep; anything this deep is
// hostile and would only exhaust the stack.
constexpr int kMaxTreeDepth = 512;

// Keys that only a page (a leaf of the tree) carries or inherits.
const char* const kPageKeys[] = {"MediaBox", "CropBox", "Contents", "Resources", "Annots", "Rotate", "Parent"};

enum class NodeKind { Pages, Page, Other };

// What a kid of a /Kids array is. A node without a /Type name is taken by
// its shape: /Kids makes it an inner node, page keys make it a page;
// anything else is malformed ("Type Invalid").
NodeKind kindOf(Pdf_File* file, const Gf_DictR& kid)
{
    Gf_NameR type = kid.getResolved(file, "Type").asName();
    if (type) {
        const char* name = type.toName();
        if (std::strcmp(name, "Pages") == 0) return NodeKind::Pages;
        if (std::strcmp(name, "Page") == 0) return NodeKind::Page;
        return NodeKind::Other;
    }
    if (kid.getResolved(file, "Kids").asArray()) return NodeKind::Pages;
    for (const char* key : kPageKeys) {
        if (kid.hasItem(key)) return NodeKind::Page;
    }
    throw PdfException("Type Invalid");
}

int countOf(Pdf_File* file, const Gf_DictR& node)
{
    Gf_NumericR count = node.getResolved(file, "Count").asNumeric();
    return count ? count.toInt() : 0;
}

// A kid that peer readers take for a page: /Type /Page, or any dictionary
// without /Kids whatever its /Type says.
bool isPeerLeaf(Pdf_File* file, const Gf_DictR& kid)
{
    Gf_NameR type = kid.getResolved(file, "Type").asName();
    if (type && std::strcmp(type.toName(), "Page") == 0) return true;
    return !kid.hasItem("Kids");
}

// A page as the peer walk finds it: its dictionary, its entry in the /Kids
// array that lists it (no array for a root that is itself the page), and the
// object that holds that array.
struct PeerPage {
    Gf_DictR dict;
    Gf_ArrayR kids;
    int index;
    Gf_ObjectR holderRef;  // reference of the object holding kids; empty when direct
    Gf_ObjectR holder;     // that object's value
};

// The pages in document order as peer readers find them (their page list):
// every kid without /Kids is a page whatever its /Type; /Count is not
// consulted; kids that are no dictionaries, and nodes or pages met a second
// time (kids that lead back into the tree), are passed over. A root without
// /Kids is itself the only page unless its /Count says the document is empty
// (or it is the catalog itself). visit returns false to stop the walk.
void walkAsPeers(Pdf_File* file, const Gf_DictR& catalog, const Gf_DictR& root,
                 const std::function<bool(const PeerPage&)>& visit)
{
    if (!root.hasItem("Kids")) {
        Gf_NumericR count = root.getResolved(file, "Count").asNumeric();
        if ((!count || count.toInt() > 0) && !root.isSame(catalog))
            visit(PeerPage{root, Gf_ArrayR(), -1, Gf_ObjectR(), Gf_ObjectR()});
        return;
    }
    struct Frame {
        Gf_ArrayR kids;
        int next;
        Gf_ObjectR holderRef;
        Gf_ObjectR holder;
    };
    std::unordered_set<const void*> entered{root.get()};
    std::vector<Frame> frames;
    // The object that holds a node's /Kids array: the array itself when it is
    // an object of its own, else the node.
    auto push = [&](const Gf_DictR& node, const Gf_ObjectR& nodeRef) {
        Gf_ObjectR value = node.getItem("Kids");
        Gf_ArrayR kids = file->resolve(value).asArray();
        if (!kids || frames.size() >= static_cast<size_t>(kMaxTreeDepth)) return;
        if (value.getType() == OBJ_REF)
            frames.push_back({kids, 0, value, kids});
        else
            frames.push_back({kids, 0, nodeRef, node});
    };
    push(root, Gf_ObjectR());
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next >= top.kids.size()) {
            frames.pop_back();
            continue;
        }
        int index = top.next++;
        Gf_ObjectR entry = top.kids.getItem(static_cast<unsigned>(index));
        Gf_DictR kid = file->resolve(entry).asDict();
        if (!kid || !entered.insert(kid.get()).second) continue;
        if (isPeerLeaf(file, kid)) {
            if (!visit(PeerPage{kid, top.kids, index, top.holderRef, top.holder})) return;
            continue;
        }
        push(kid, entry.getType() == OBJ_REF ? entry : Gf_ObjectR());
    }
}

}  // namespace

Gf_Error* Pdf_PageTree::load(Pdf_File* file)
{
    file_ = file;
    if (!file) return gf_Throw0("Pdf_PageTree::load", kSourceFile, 144, "PdfFile is null.");

    catalog_ = file->resolve(file->getTrailer().getItem("Root")).asDict();
    root_ = catalog_ ? catalog_.getResolvedDict(file, "Pages") : Gf_DictR();
    if (!root_) return gf_Throw0("Pdf_PageTree::load", kSourceFile, 155, "No Pages item found in the catalog.");

    int count = file->resolve(root_.getItem("Count")).toInt();
    if (count <= 0) {
        // No usable /Count: as many pages as peer readers find.
        walkAsPeers(file, catalog_, root_, [&count](const PeerPage&) {
            count = std::max(count, 0) + 1;
            return count < INT32_MAX;
        });
    }
    if (count > 0) {
        GF_TRACE("load pageTree %p {\n", static_cast<void*>(this));
        GF_TRACE("count %d\n", count);
        pageCount_ = count;
        pageRefs_.clear();
        pageDicts_.clear();
        GF_TRACE("}\n");
        return nullptr;
    }
    return gf_Throw0("Pdf_PageTree::load", kSourceFile, 162, "Syntax Error");
}

Gf_ObjectR Pdf_PageTree::collectPages(int& counter, int target, Pdf_File* file, Gf_DictR node)
{
    Pdf_File* saved = file_;
    file_ = file;
    std::unordered_set<const void*> visited;
    try {
        Gf_ObjectR result = collectPagesInner(counter, target, node, visited, 0);
        file_ = saved;
        return result;
    } catch (...) {
        file_ = saved;
        throw;
    }
}

Gf_ObjectR Pdf_PageTree::collectPagesInner(int& counter, int target, Gf_DictR node,
                                           std::unordered_set<const void*>& visited, int depth)
{
    if (!node) throw PdfException("Type Invalid");
    if (depth > kMaxTreeDepth) throw PdfException("Syntax Error: page tree is nested too deeply");
    int count = countOf(file_, node);

    // The wanted page comes after this whole subtree.
    if (static_cast<int64_t>(counter) + count <= target) {
        counter = static_cast<int>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(counter) + std::max(count, 0)));
        return Gf_ObjectR();
    }
    // Entering a node a second time means the tree leads back into itself.
    if (!visited.insert(node.get()).second) throw PdfException("Syntax Error: page tree has a cycle");

    Gf_ArrayR kids = node.getResolved(file_, "Kids").asArray();
    if (!kids) throw PdfException("Type Invalid");

    int size = kids.size();
    for (int i = 0; i < size; ++i) {
        Gf_ObjectR entry = kids.getItem(i);
        Gf_DictR kid = file_->resolve(entry).asDict();
        if (!kid) throw PdfException("Type Invalid");

        switch (kindOf(file_, kid)) {
        case NodeKind::Pages: {
            Gf_ObjectR found = collectPagesInner(counter, target, kid, visited, depth + 1);
            if (found) return found;
            break;
        }
        case NodeKind::Page: {
            int noted = counter;
            if (counter < INT32_MAX) ++counter;
            if (noted == target) return entry.getType() == OBJ_REF ? entry : Gf_ObjectR();
            break;
        }
        case NodeKind::Other: {
            // Something that takes a page's place but is no page: there is
            // no page to give for this position.
            int noted = counter;
            if (counter < INT32_MAX) ++counter;
            if (noted == target) throw PdfException("Type Invalid");
            break;
        }
        }
    }
    return Gf_ObjectR();
}

Gf_ObjectR Pdf_PageTree::getPageRef()
{
    if (pageCount_ <= 0) return Gf_ObjectR();
    if (pageRefs_.empty()) pageRefs_.resize(1);
    if (!pageRefs_[0]) {
        // Guided by the counts first; when that finds no page, the first page
        // peer readers find.
        std::string error;
        try {
            int counter = 0;
            pageRefs_[0] = collectPages(counter, 0, file_, root_);
        } catch (const PdfException& e) {
            error = e.message();
        }
        if (!pageRefs_[0]) pageRefs_[0] = firstPageAsPeers();
        if (!pageRefs_[0] && !error.empty()) throw PdfException("%s", error.c_str());
    }
    return pageRefs_[0];
}

Gf_ObjectR Pdf_PageTree::firstPageAsPeers()
{
    Gf_ObjectR ref;
    walkAsPeers(file_, catalog_, root_, [this, &ref](const PeerPage& page) {
        if (page.index < 0) {
            // The root is the page: the catalog's /Pages refers to it.
            ref = catalog_.getItem("Pages");
            if (ref.getType() != OBJ_REF) {
                ref = file_->addObject(page.dict);
                catalog_.putItem("Pages", ref);
                Gf_ObjectR catalogRef = file_->getTrailer().getItem("Root");
                if (catalogRef.getType() == OBJ_REF) file_->updateObject(catalogRef.asRef(), catalog_);
            }
            return false;
        }
        ref = page.kids.getItem(static_cast<unsigned>(page.index));
        if (ref.getType() != OBJ_REF) {
            // A page written directly into /Kids becomes an object of its own,
            // so that it can be referred to (and annotated).
            ref = file_->addObject(page.dict);
            Gf_ArrayR kids = page.kids;
            kids.putItem(static_cast<unsigned>(page.index), ref);
            if (page.holderRef.getType() == OBJ_REF) file_->updateObject(page.holderRef.asRef(), page.holder);
        }
        return false;
    });
    return ref;
}

Gf_DictR Pdf_PageTree::getPage()
{
    if (pageCount_ <= 0) return Gf_DictR();
    if (pageDicts_.empty()) pageDicts_.resize(1);
    if (!pageDicts_[0]) pageDicts_[0] = file_->resolve(getPageRef()).asDict();
    return pageDicts_[0].asDict();
}
