#include "document/pdf_pagetree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

}  // namespace

Gf_Error* Pdf_PageTree::load(Pdf_File* file)
{
    file_ = file;
    if (!file) return gf_Throw0("Pdf_PageTree::load", kSourceFile, 144, "PdfFile is null.");

    Gf_DictR catalog = file->resolve(file->getTrailer().getItem("Root")).asDict();
    root_ = catalog ? catalog.getResolvedDict(file, "Pages") : Gf_DictR();
    if (!root_) return gf_Throw0("Pdf_PageTree::load", kSourceFile, 155, "No Pages item found in the catalog.");

    int count = file->resolve(root_.getItem("Count")).toInt();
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
        int counter = 0;
        pageRefs_[0] = collectPages(counter, 0, file_, root_);
    }
    return pageRefs_[0];
}

Gf_DictR Pdf_PageTree::getPage()
{
    if (pageCount_ <= 0) return Gf_DictR();
    if (pageDicts_.empty()) pageDicts_.resize(1);
    if (!pageDicts_[0]) pageDicts_[0] = file_->resolve(getPageRef()).asDict();
    return pageDicts_[0].asDict();
}
