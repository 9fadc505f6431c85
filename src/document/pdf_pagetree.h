// The document's page tree (the catalog's /Pages): the page count, and the
// reference and dictionary of a page found by walking the tree in document
// order, skipping every subtree whose /Count shows that the page lies after it;
// a tree that walk finds no page in is read as peer readers read it.
#pragma once

#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "objects/obj.h"

class Pdf_File;

class Pdf_PageTree {
public:
    Pdf_PageTree() = default;
    ~Pdf_PageTree() = default;
    Pdf_PageTree(const Pdf_PageTree&) = delete;
    Pdf_PageTree& operator=(const Pdf_PageTree&) = delete;

    // Reads the root and its /Count; a root without a positive /Count counts
    // the pages peer readers find. Null on success; "PdfFile is null.",
    // "No Pages item found in the catalog." or "Syntax Error" (no page).
    Gf_Error* load(Pdf_File* file);

    // The first page's reference, found on first use and kept: by the counts,
    // else the first page peer readers find (see firstPageAsPeers). Throws the
    // PdfException of the walk by the counts when neither finds a page (a
    // /Kids that is not an array, a cycle, a tree too deep); empty when the
    // counts leave no first page and the tree holds none.
    Gf_ObjectR getPageRef();
    // The first page's dictionary (empty when there is none). Throws as
    // getPageRef does.
    Gf_DictR getPage();

    // The reference of the page at position target (from 0 over the whole
    // tree) inside the subtree of node; counter holds the number of pages
    // before node and grows past every subtree skipped. Empty when the
    // subtree does not hold it. Throws PdfException "Type Invalid" for a
    // malformed tree and "Syntax Error: page tree has a cycle" for a node
    // met twice.
    Gf_ObjectR collectPages(int& counter, int target, Pdf_File* file, Gf_DictR node);

    int getPageCount() const { return pageCount_; }
    Gf_DictR getRoot() const { return root_; }
    Pdf_File* getFile() const { return file_; }

private:
    Gf_ObjectR collectPagesInner(int& counter, int target, Gf_DictR node, std::unordered_set<const void*>& visited,
                                 int depth);
    // The reference of the first page peer readers find (every kid without
    // /Kids is a page, /Count aside, kids met twice passed over; a root
    // without /Kids is the page itself); a page written directly into its
    // /Kids array (or as the catalog's /Pages) is made an object of its own.
    // Empty when the tree holds no page.
    Gf_ObjectR firstPageAsPeers();

    int pageCount_ = 0;
    // Found entries by page position; filled on demand (only the first page
    // is ever looked up).
    std::vector<Gf_ObjectR> pageRefs_;
    std::vector<Gf_ObjectR> pageDicts_;
    Pdf_File* file_ = nullptr;
    Gf_DictR catalog_;
    Gf_DictR root_;
};
