/*
 * Opens, repairs, pages and saves a PDF held by Pdf_Document. loadW or repairW converts the path
 * to UTF-8, opens a file stream and notes the file's device and inode. It then runs load
 * (cross-reference table, falling back to a repair scan) or repair (scan only). Both end in
 * loadCatalog, which sets up decryption, the catalog, the info dictionary, the ID, and the
 * threads, outlines, optional content and bookmarks. loadPageList must run before loadPage, which
 * fills the single page entry from the page tree. saveW first runs prepareSave, then refuses a
 * target with the same device and inode as the source; close, also run by the destructor, frees
 * all of it.
 */
#include "document/pdf_doc.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "annots/annot_outline_tree.h"
#include "base/log.h"
#include "base/random.h"
#include "document/pdf_ocgproperty.h"
#include "document/pdf_pagetree.h"
#include "document/pdf_thread.h"
#include "document/pdfpage.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_save.h"
#include "streams/stream.h"

namespace {

// Source name passed to gf_Throw0 with each error raised here.
const char* const kSourceFile = "pdf_doc";

// A UString path as the file system takes it (UTF-8); throws for text that
// has no UTF-8 form (a lone surrogate).
std::string fileSystemPath(const UString& path)
{
    if (path.empty()) throw PdfException("ioerror: empty file name");
    if (path.find(u'\0') != UString::npos) throw PdfException("ioerror: file name holds a zero character");
    std::string utf8 = gf_UStringToUtf8(path);
    // The empty path was refused above, so an empty result can only mean the conversion failed.
    if (utf8.empty()) throw PdfException("ioerror: file name cannot be converted to UTF-8");
    return utf8;
}

UString fromPointer(const char16_t* path)
{
    // A null pointer becomes an empty path, which fileSystemPath then refuses as an empty file
    // name.
    return path ? UString(path) : UString();
}

// Where a save to path really lands: a symbolic link is followed, so the
// file it points at is replaced and the link stays.
std::string finalTarget(const std::string& path)
{
    struct stat info;
    // lstat looks at the link itself rather than its target. When realpath fails, for example on a
    // dangling link, the path is returned unchanged.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved) {
            std::string out(resolved);
            std::free(resolved);
            return out;
        }
    }
    return path;
}

}  // namespace

Gf_ArrayR makeDocumentId()
{
    // Both ID entries hold the same 16 random bytes.
    unsigned char id[16];
    gf_RandomBytes(id, sizeof id);
    const char* bytes = reinterpret_cast<const char*>(id);
    return Gf_ArrayR(Gf_StringR(bytes, 16), Gf_StringR(bytes, 16));
}

Pdf_Document::Pdf_Document() = default;

Pdf_Document::~Pdf_Document()
{
    // close leaves every owned pointer null, so running it here after an explicit close deletes
    // nothing twice.
    close();
}

void Pdf_Document::destroyFile()
{
    delete file_;
    file_ = nullptr;
    // Cleared so that saveW does not compare targets against a file that is no longer open.
    haveSourceId_ = false;
}

void Pdf_Document::destroyPages()
{
    for (Pdf_Page* page : pages_) delete page;
    pages_.clear();
    pageCount_ = 0;
}

void Pdf_Document::destroyCatalogParts()
{
    delete outlines_;
    outlines_ = nullptr;
    delete bookmarks_;
    bookmarks_ = nullptr;
    delete ocProperties_;
    ocProperties_ = nullptr;
    delete threads_;
    threads_ = nullptr;
}

int Pdf_Document::close()
{
    delete pageTree_;
    pageTree_ = nullptr;
    destroyPages();
    destroyCatalogParts();
    destroyFile();
    info_ = Gf_DictR();
    catalog_ = Gf_DictR();
    fileId_ = Gf_ObjectR();
    ownerAccess_ = false;
    password_.clear();
    return 0;
}

Gf_Error* Pdf_Document::openPath(const UString& path, const std::string& password, bool repairing,
                                 const char* function, int line)
{
    streams::FileInputStream* stream = nullptr;
    std::string utf8;
    try {
        utf8 = fileSystemPath(path);
        stream = new streams::FileInputStream(utf8);
    } catch (const std::exception& e) {
        return gf_Throw0(function, kSourceFile, line, "%s", e.what());
    }
    // The identity of the file now open, to refuse saving onto it later.
    struct stat info;
    // Taken before loading. It is recorded below only if load or repair left file_ set; those
    // calls clear haveSourceId_ through destroyFile first.
    bool haveId = ::stat(utf8.c_str(), &info) == 0;

    Gf_Error* err = repairing ? repair(stream, password) : load(stream, password);
    if (file_) {
        haveSourceId_ = haveId;
        sourceDevice_ = haveId ? static_cast<uint64_t>(info.st_dev) : 0;
        sourceInode_ = haveId ? static_cast<uint64_t>(info.st_ino) : 0;
    }
    return err;
}

Gf_Error* Pdf_Document::loadW(const UString& path, const std::string& password)
{
    return openPath(path, password, false, "Pdf_Document::loadW", 455);
}

Gf_Error* Pdf_Document::loadW(const char16_t* path, const std::string& password)
{
    return loadW(fromPointer(path), password);
}

Gf_Error* Pdf_Document::repairW(const UString& path, const std::string& password)
{
    return openPath(path, password, true, "Pdf_Document::repairW", 575);
}

Gf_Error* Pdf_Document::repairW(const char16_t* path, const std::string& password)
{
    return repairW(fromPointer(path), password);
}

Gf_Error* Pdf_Document::load(streams::InputStream* stream, const std::string& password)
{
    destroyFile();
    file_ = new Pdf_File();
    try {
        try {
            file_->loadXref(stream);
        } catch (const PdfException& e) {
            // An I/O failure goes straight out; any other xref error, such as a bad offset, falls
            // back to rebuilding the table by scanning the stream.
            if (std::strncmp(e.what(), "ioerror", 7) == 0) throw;
            // The file already owns the stream; the repair scan reads it again.
            Gf_Error* err = file_->repairXref(stream);
            if (err) throw PdfException(gf_FormatError(err));
        }
        loadCatalog(password);
        return nullptr;
    } catch (const PdfException& e) {
        // A wrong password keeps file_ open, unlike every other failure, so the identity of the
        // source is still recorded.
        if (e.message() == "Wrong password.")
            return gf_Throw0("Pdf_Document::load", kSourceFile, 501, "%s", e.what());
        destroyFile();
        return gf_Throw0("Pdf_Document::load", kSourceFile, 504, "%s", e.what());
    } catch (...) {
        destroyFile();
        return gf_Throw0("Pdf_Document::load", kSourceFile, 508, "Unkown Exception");
    }
}

Gf_Error* Pdf_Document::repair(streams::InputStream* stream, const std::string& password)
{
    destroyFile();
    file_ = new Pdf_File();
    try {
        // Unlike load, no xref table is read: the cross-references come only from the scan.
        Gf_Error* err = file_->repairXref(stream);
        if (err) throw PdfException(gf_FormatError(err));
        loadCatalog(password);
        return nullptr;
    } catch (const std::exception& e) {
        destroyFile();
        return gf_Throw0("Pdf_Document::repair", kSourceFile, 529, "%s", e.what());
    } catch (...) {
        destroyFile();
        return gf_Throw0("Pdf_Document::repair", kSourceFile, 529, "Failed to repair the document");
    }
}

void Pdf_Document::loadCatalog(const std::string& password)
{
    // Everything an earlier load set is dropped first, so no part of a previous catalog survives a
    // failure partway through.
    destroyCatalogParts();
    catalog_ = Gf_DictR();
    info_ = Gf_DictR();
    fileId_ = Gf_ObjectR();
    ownerAccess_ = false;
    password_.clear();

    file_->createDecryptor();
    if (file_->readCrypt) {
        bool isOwner = false;
        Gf_Error* err = file_->readCrypt->setPassword(password, &isOwner);
        // An empty password that opens as owner is refused as a wrong password.
        if (!err && isOwner && password.empty()) throw PdfException("Wrong password.");
        if (err) throw PdfException(gf_FormatError(err));
        ownerAccess_ = isOwner;
        password_ = password;
        // The write encryptor takes the state just unlocked, so a save encrypts as the source did.
        if (file_->writeCrypt) file_->readCrypt->copyTo(file_->writeCrypt);
    }

    Gf_DictR trailer = file_->getTrailer();
    catalog_ = file_->resolve(trailer.getItem("Root")).asDict();
    if (!catalog_) throw PdfException("Syntax Error: Broken xref table.");
    // A catalog that resolves to no dictionary, or whose /Pages is no dictionary, makes the load
    // fail.
    if (!catalog_.getResolvedDict(file_, "Pages")) throw PdfException("No Pages item found in the catalog.");

    if (trailer.hasItem("Info")) info_ = file_->resolve(trailer.getItem("Info")).asDict();

    fileId_ = trailer.getItem("ID");
    // Without an ID in the trailer, a new random one is made.
    if (fileId_.isEmpty()) fileId_ = makeDocumentId();

    threads_ = new Pdf_ThreadList();
    loadArticleThreads(*threads_, file_);

    outlines_ = new Pdf_OutlineTree("Outlines");

    ocProperties_ = new Pdf_OCProperties(this);
    // Broken optional-content properties do not stop the document loading.
    if (catalog_.hasItem("OCProperties")) ocProperties_->load(file_);

    bookmarks_ = new Pdf_OutlineTree("Bookmarks");
}

Gf_Error* Pdf_Document::loadPageList()
{
    delete pageTree_;
    pageTree_ = new Pdf_PageTree();
    Gf_Error* err = pageTree_->load(file_);
    if (err) return err;

    // The first page must be found in the tree: a list whose first entry is
    // no page (or that leads back into itself) is no usable page list.
    try {
        // getPage may throw on a looping tree; that is turned into an error here.
        if (!pageTree_->getPage())
            return gf_Throw0("Pdf_Document::loadPageList", kSourceFile, __LINE__, "Page not found.");
    } catch (const std::exception& e) {
        return gf_Throw0("Pdf_Document::loadPageList", kSourceFile, __LINE__, "%s", e.what());
    }

    // The page list is rebuilt as one entry that is not yet loaded; the count comes from the tree.
    destroyPages();
    pageCount_ = pageTree_->getPageCount();
    pages_.push_back(new Pdf_Page());
    return nullptr;
}

Pdf_Page* Pdf_Document::loadPage()
{
    if (pages_.empty() || !pageTree_) return nullptr;
    Pdf_Page* page = pages_[0];
    // A set file_ marks the page as already loaded.
    if (page->file_) return page;

    page->file_ = file_;
    Gf_DictR dict = pageTree_->getPage();
    if (!dict) {
        // file_ is cleared again on failure, so a later call tries once more.
        page->file_ = nullptr;
        return nullptr;
    }
    page->dict_ = dict;
    try {
        page->annots_ = resolveAnnots(dict);
    } catch (...) {
        page->file_ = nullptr;
        page->dict_ = Gf_DictR();
        throw;
    }
    page->ref_ = pageTree_->getPageRef();
    page->document_ = this;

    // Inherited attributes are copied from the nearest ancestor that has them.
    static const char* const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    for (const char* key : kInherited) {
        if (dict.hasItem(key)) continue;
        // Each dictionary visited is remembered. For a chain P → A → P, A lacks the key, P is
        // found in seen, and the search stops.
        std::vector<const void*> seen{dict.get()};
        Gf_DictR node = dict.getResolvedDict(file_, "Parent");
        while (node) {
            bool again = false;
            for (const void* p : seen) again = again || p == node.get();
            if (again) break;  // the /Parent chain leads back
            if (node.hasItem(key)) {
                // The inherited value is put into the page's own dictionary, so later reads of the
                // key find it there.
                dict.putItem(key, node.getItem(key));
                break;
            }
            seen.push_back(node.get());
            node = node.getResolvedDict(file_, "Parent");
        }
    }
    return page;
}

Gf_ArrayR Pdf_Document::resolveAnnots(Gf_DictR pageDict)
{
    if (!pageDict.hasItem("Annots")) return Gf_ArrayR();
    // A null (also a reference to a null, empty, free or unloadable object)
    // is no list: the page has no annotations.
    Gf_ObjectR value = file_->resolve(pageDict.getItem("Annots"));
    // A missing or null value means no annotations; only a non-null value that is not an array
    // raises "Type Invalid".
    if (value.isEmpty() || value.getType() == OBJ_NULL) return Gf_ArrayR();
    Gf_ArrayR annots = value.asArray();
    if (!annots) throw PdfException("Type Invalid");
    // i advances only past kept entries, because a removal shifts the rest down. In [dict, 5,
    // dict], the 5 is removed and the last dict is then checked at index 1.
    for (int i = 0; i < annots.size();) {
        if (file_->resolve(annots.getItem(static_cast<unsigned>(i))).asDict())
            ++i;
        else
            annots.removeItem(static_cast<unsigned>(i));
    }
    return annots;
}

Gf_Error* Pdf_Document::prepareSave()
{
    if (!file_) return gf_Throw0("Pdf_Document::prepareSave", kSourceFile, __LINE__, "No document is open.");
    try {
        // Modified pages write their contents before unreferenced objects are removed, so the
        // removal sees the references those new contents make.
        for (Pdf_Page* page : pages_)
            if (page && page->isModified()) page->saveContents();
    } catch (const std::exception& e) {
        return gf_Throw0("Pdf_Document::prepareSave", kSourceFile, __LINE__, "%s", e.what());
    }
    return file_->removeUnreferencedObjects();
}

Gf_Error* Pdf_Document::saveW(const char16_t* path)
{
    return saveW(fromPointer(path));
}

Gf_Error* Pdf_Document::saveW(const UString& path)
{
    Gf_Error* err = prepareSave();
    if (err) return err;

    try {
        // The identity check and the write both use the resolved target, so saving through a link
        // to the source is caught.
        std::string target = finalTarget(fileSystemPath(path));

        // Writing over the source would destroy the data still being read.
        struct stat info;
        // Device and inode identify the file by whatever path it is reached. A target that does
        // not exist yet fails stat and passes the check.
        if (haveSourceId_ && ::stat(target.c_str(), &info) == 0 &&
            static_cast<uint64_t>(info.st_dev) == sourceDevice_ && static_cast<uint64_t>(info.st_ino) == sourceInode_)
            throw PdfException("ioerror: cannot save the document over the file it was read from: %s",
                               target.c_str());

        // Written beside the target, which is replaced only once complete.
        pdf_SaveFile(file_, target);
        return nullptr;
    } catch (const std::exception& e) {
        return gf_Throw0("Pdf_Document::saveW", kSourceFile, 747, "%s", e.what());
    } catch (const char* text) {
        return gf_Throw0("Pdf_Document::saveW", kSourceFile, 747, "%s", text);
    } catch (...) {
        return gf_Throw0("Pdf_Document::saveW", kSourceFile, 747, "Failed to save the document");
    }
}
