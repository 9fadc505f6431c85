// One open PDF document: owner of its Pdf_File, its page list and page tree,
// its two outline trees, its article threads and its optional-content
// properties.
//
// Typical use:
//   Pdf_Document doc;
//   if (doc.loadW(path, "") && doc.repairW(path, "")) -> not loadable
//   if (doc.loadPageList()) -> no page list
//   Pdf_Page* first = doc.loadPage();      // null: no loadable first page
//   ... edit through doc.getFile() / first ...
//   if (doc.saveW(outPath)) -> not saved
//
// Paths are UTF-16 (UString); on Linux they reach the file system as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ustring.h"
#include "objects/obj.h"

class Pdf_File;
class Pdf_Page;
class Pdf_PageTree;
class Pdf_OutlineTree;
class Pdf_OCProperties;
struct Pdf_ThreadList;

namespace streams {
class InputStream;
}

// A new file identifier: an array of two strings holding the same 16 random
// bytes.
Gf_ArrayR makeDocumentId();

class Pdf_Document {
public:
    Pdf_Document();
    ~Pdf_Document();
    Pdf_Document(const Pdf_Document&) = delete;
    Pdf_Document& operator=(const Pdf_Document&) = delete;

    // Opens the file at path with password, repairing its cross-reference
    // data when it cannot be read. Null on success. A load that fails with
    // exactly "Wrong password." keeps its file; any other failure leaves none.
    Gf_Error* loadW(const UString& path, const std::string& password);
    Gf_Error* loadW(const char16_t* path, const std::string& password);
    // Opens the document from stream, which the new file takes over.
    Gf_Error* load(streams::InputStream* stream, const std::string& password);

    // Opens the file at path by rebuilding its cross-reference data from a
    // scan of the whole file. Null on success.
    Gf_Error* repairW(const UString& path, const std::string& password);
    Gf_Error* repairW(const char16_t* path, const std::string& password);
    Gf_Error* repair(streams::InputStream* stream, const std::string& password);

    // The part shared by load and repair once the file is open: password
    // check, catalog, information dictionary, identifier, threads, outline
    // trees, optional-content properties. Throws PdfException.
    void loadCatalog(const std::string& password);

    // Builds the page list from the page tree and locates the first page.
    // Fails when the tree has no pages or its first page cannot be found.
    Gf_Error* loadPageList();
    // The first page, loaded on first use; null when there is none.
    Pdf_Page* loadPage();
    // pageDict's /Annots with every entry that is not an annotation
    // dictionary removed (in the document itself); empty without /Annots.
    // Throws PdfException "Type Invalid" when /Annots is not an array.
    Gf_ArrayR resolveAnnots(Gf_DictR pageDict);

    // Drops every object that cannot be reached from the trailer.
    Gf_Error* prepareSave();
    // Writes the whole document to path (garbage collection first). Refuses
    // the file the document was read from, however its path is spelled.
    Gf_Error* saveW(const UString& path);
    Gf_Error* saveW(const char16_t* path);

    // Frees everything the document holds. Returns 0.
    int close();

    // ---- what the document holds ----
    Pdf_File* getFile() const { return file_; }
    // The trailer's /ID as read, or the identifier made for a file without one.
    Gf_ObjectR getFileId() const { return fileId_; }
    Gf_DictR getCatalog() const { return catalog_; }
    Gf_DictR getInfo() const { return info_; }
    // True when the password was accepted as the owner password.
    bool hasOwnerAccess() const { return ownerAccess_; }
    // The password with which an encrypted document was opened.
    const std::string& getPassword() const { return password_; }
    int getPageCount() const { return pageCount_; }
    Pdf_PageTree* getPageTree() const { return pageTree_; }
    Pdf_OutlineTree* getOutlines() const { return outlines_; }
    Pdf_OutlineTree* getBookmarks() const { return bookmarks_; }
    Pdf_ThreadList* getThreads() const { return threads_; }
    Pdf_OCProperties* getOCProperties() const { return ocProperties_; }

private:
    Gf_Error* openPath(const UString& path, const std::string& password, bool repairing, const char* function,
                       int line);
    void destroyFile();
    void destroyPages();
    void destroyCatalogParts();

    Gf_ObjectR fileId_;
    Pdf_File* file_ = nullptr;
    Gf_DictR catalog_;
    bool ownerAccess_ = false;
    std::string password_;
    Gf_DictR info_;
    // One slot per page of the tree; a page object is made when it is first
    // asked for (only the first page is ever loaded).
    std::vector<Pdf_Page*> pages_;
    int pageCount_ = 0;
    Pdf_PageTree* pageTree_ = nullptr;
    Pdf_OutlineTree* outlines_ = nullptr;
    Pdf_OutlineTree* bookmarks_ = nullptr;
    Pdf_ThreadList* threads_ = nullptr;
    Pdf_OCProperties* ocProperties_ = nullptr;

    // Identity of the file the document was read from (device and inode),
    // so that saving onto it can be refused.
    bool haveSourceId_ = false;
    uint64_t sourceDevice_ = 0;
    uint64_t sourceInode_ = 0;
};
