// Annotations of an open document: reading existing annotation dictionaries
// and their appearance states, and creating the file-attachment annotation
// with its embedded file, its file specification and a picture appearance.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "base/ustring.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_Document;
class Pdf_CSInterpreter;

// The 26 capital letters random resource names are drawn from.
extern const char randomNameAlphabet[27];

// Attachment data a file-attachment annotation carries along; nothing fills
// or reads it after construction.
struct Pdf_AttachmentRecord {
    UString name;
    std::vector<unsigned char> data;
    int index = -1;
    char16_t description[1024] = {};
    int page = -1;
    int annotation = -1;
    unsigned char digest[32] = {};
    int flags = -1;
    char creationDate[128] = {};
    char modDate[128] = {};
    Gf_ObjectR object;
};

class Pdf_Annot {
public:
    Pdf_Annot();
    virtual ~Pdf_Annot();
    Pdf_Annot(const Pdf_Annot&) = delete;
    Pdf_Annot& operator=(const Pdf_Annot&) = delete;

    // Destroys the interpreters (and with them the display lists) of the
    // appearance states ('N' and 'D'); the forms stay.
    virtual void unloadAppearance();
    // A hook that may supply a missing /AP; does nothing here.
    virtual void generateAppearance(int flags);

    // Makes a new file-attachment annotation dictionary in doc's file with
    // /Type /Annot, /Subtype /FileAttachment, /Rect and /P (the first page).
    // Throws PdfException "No document is open." / "Page not found.".
    void create(Pdf_Document* doc, Gf_Rect rect);
    // Takes the existing annotation ref and loads its appearances.
    void load(Pdf_Document* doc, Gf_RefR ref);

    int getSubtype();
    // Writes /Subtype: the name of the code's row, or /Comment without one.
    void setSubtype(const int& code);
    void setRect(const Gf_Rect& rect);
    // /P = the document's first page. Throws as create does.
    void setPage();
    int getFlags();
    // The text of /AS; empty without one. Throws "Type Invalid" when /AS is
    // not a name.
    std::string getAppearanceState();
    // The number under which the file's object table caches this
    // annotation's dictionary (the same object); 0 when none does.
    unsigned getObjNum();

    // Loads the normal and the down appearance. Null on success; the record
    // "No AP Dict found." when there is no /AP.
    Gf_Error* loadAppearance();
    // Finds the form of one appearance state ('N' or 'D') in ap, takes it
    // from the file's resource cache and interprets it into a display list
    // held by a new interpreter. Null on success, else "No appearance stream
    // found.", "No XObject found in store" or "Failed to create interpreter
    // instance"; the interpreter's exceptions pass.
    Gf_Error* loadAppearanceItem(const Gf_DictR& ap, char state);

    // Puts form under the state key of /AP (creating /AP when needed).
    void setAppearance(const std::string& state, Gf_ObjectR form);
    // Gives the annotation the image (an image XObject reference) as its
    // normal appearance, drawn over width x height with the given opacity.
    void setImageAppearance(const Gf_ObjectR& image, const double& width, const double& height,
                            const double& opacity);

    Gf_RefR getRef() const { return ref_; }
    Gf_DictR getDict() const { return dict_; }
    Pdf_Document* getDocument() const { return doc_; }
    // The form found for an appearance state by loadAppearanceItem (empty
    // when none was).
    Gf_RefR getAppearanceForm(char state) const;
    // The interpreter holding the display list of an appearance state, or
    // null when none was built.
    Pdf_CSInterpreter* getInterpreter(char state) const;

protected:
    Gf_RefR ref_;
    Gf_DictR dict_;
    Pdf_Document* doc_ = nullptr;
    // The appearance form of each state ('N', 'D'); the display lists of
    // these forms are built by the content interpreter.
    std::map<char, Gf_RefR> forms_;
    // The taken form and the interpreter that ran it, per state.
    std::map<char, Pdf_XObjectR> formObjects_;
    std::map<char, Pdf_CSInterpreter*> interpreters_;
};

class Pdf_AnnotMarkup : public virtual Pdf_Annot {
public:
    Pdf_AnnotMarkup() = default;
    ~Pdf_AnnotMarkup() override = default;
};

class Pdf_AnnotFileAttachment : public virtual Pdf_AnnotMarkup {
public:
    Pdf_AnnotFileAttachment() = default;
    ~Pdf_AnnotFileAttachment() override = default;

    // Embeds the file at path (which the caller has checked to be readable)
    // and refers to it from a new file specification under /FS.
    void setAttachedFile(const UString& path);

private:
    Pdf_AttachmentRecord record_;
};

// The name an attached file is listed under: the last component of path
// (after a drive "X:" and the last \ or /), at most 255 UTF-16 units (a
// longer name keeps its extension and loses the end of its stem).
UString pdf_AttachmentFileName(const UString& path);
