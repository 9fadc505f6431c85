// One page of a Pdf_Document: its boxes, rotation and annotations, and the
// interpretation of its contents into a display list.
#pragma once

#include <string>

#include "base/error.h"
#include "base/geometry.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_File;
class Pdf_Document;
class Pdf_ResourceManager;
struct Gf_DisplayList;

// Codes of annotation subtypes (0: a subtype no row lists).
typedef int Pdf_AnnotSubtype;

struct Pdf_AnnotSubtypeRow {
    int code;
    const char* name;
};
// The 24 known /Subtype names with their codes, in lookup order.
extern const Pdf_AnnotSubtypeRow annotSubtypeTable[24];
// The code of the first row whose name equals name exactly; 0 when none.
int pdf_AnnotSubtypeFromName(const char* name);
// The name of the first row with code; null when none.
const char* pdf_AnnotSubtypeName(int code);

class Pdf_Page {
public:
    Pdf_Page() = default;
    virtual ~Pdf_Page();
    Pdf_Page(const Pdf_Page&) = delete;
    Pdf_Page& operator=(const Pdf_Page&) = delete;

    // The page box (crop box within media box, scaled by /UserUnit), kept
    // after the first call.
    virtual Gf_Rect getVisibleBox();
    virtual void getPageBBox(double* x0, double* y0, double* x1, double* y1);
    // Width and height of the page box. Returns 0.
    virtual int getPageSize(double* width, double* height);
    // /Rotate reduced to 0..359 (-90 gives 270); 0 when it is not a number.
    virtual int getRotate();
    // Interprets the contents into the page's display list (once). Null on
    // success.
    virtual Gf_Error* loadContents(bool flag);
    virtual void unloadContents();
    virtual int getAnnotCount();
    virtual Gf_ObjectR getAnnot(int index);
    // The Pdf_AnnotSubtype of the annotation at index (0 when unknown).
    virtual int getAnnotSubtype(int index);
    virtual void loadAdditionalActions();
    virtual Gf_DictR getAdditionalActions();

    // The box of a page or page-tree node, looking up the /Parent chain for
    // a /MediaBox; Letter (0 0 612 792) with a warning when there is none.
    void getPageBBoxFromParent(Gf_DictR dict, double* x0, double* y0, double* x1, double* y1);

    // Appends annot to /Annots (creating /Annots as a new indirect array when
    // the page has none). 0 when added, -1 when the page already lists it
    // (file-attachment and widget annotations always count as new).
    int addAnnot(Gf_RefR annot);
    bool hasAnnot(Gf_RefR annot);

    // ---- content editing (pdfpage_edit.cpp) ----
    // Nothing here interprets the page's content or marks the page modified;
    // every change is made in the document's objects at once.

    // Writes the display tree back as the page's only content stream and
    // clears the modified flag; nothing else without a tree (or while no
    // interpreter module is installed).
    void saveContents();
    // /Contents becomes one new Flate stream holding the bytes.
    void setContents(const unsigned char* data, unsigned length);
    // Puts a stream reference before (atFront) or after the page's content
    // streams; /Contents becomes an array when it was a single stream.
    void insertContentStream(Gf_RefR stream, bool atFront);
    // A new stream drawn after the existing content, which is wrapped in
    // q ... Q so the new stream starts from the initial graphics state.
    void appendContent(const std::string& data, int length);
    // The wrapping and appending step of appendContent.
    void wrapContents(Gf_RefR stream);
    // A new stream drawn before the existing content (no wrapping).
    void prependContent(const std::string& data, int length);
    // Names a graphics-state dictionary ("GS" + number) in /ExtGState.
    std::string addExtGStateResource(Gf_RefR gs);
    // Writes gs as a graphics-state dictionary and names it.
    std::string addExtGState(Pdf_ExtGStateR gs);
    // Names an XObject ("Im" + number) and gives the page a /ProcSet when
    // its resources have none.
    std::string addXObject(Gf_RefR xobject);
    // registerOCG with the page dictionary.
    std::string addOCG(Gf_RefR ocg);
    // Names an optional-content group ("Prop" + number) in owner's
    // /Properties and registers it in the catalog's /OCProperties (/OCGs and
    // the View and Print usage entries of /D /AS). A group that is visible
    // on view is also listed in /D /ON when the default configuration's
    // /BaseState is not ON, so it starts visible there too.
    std::string registerOCG(Gf_DictR owner, Gf_RefR ocg);

    // ---- state ----
    bool isLoaded() const { return file_ != nullptr; }
    Gf_DictR getDict() const { return dict_; }
    Gf_ObjectR getRef() const { return ref_; }
    Pdf_File* getFile() const { return file_; }
    Pdf_Document* getDocument() const { return document_; }
    Gf_ArrayR getAnnots() const { return annots_; }
    // Set by loadContents.
    Gf_Rect getContentBox() const { return contentBox_; }
    int getContentRotation() const { return rotation_; }
    Gf_DictR getResources() const { return resources_; }
    Gf_DisplayList* getDisplayList() const { return displayList_; }
    bool isModified() const { return modified_; }
    // Marks the display tree as changed, so saving writes it back.
    void setModified(bool modified) { modified_ = modified; }

private:
    friend class Pdf_Document;
    void release();
    Pdf_File* editFile() const;

    Gf_Rect contentBox_{};
    int rotation_ = 0;
    Gf_DictR resources_;
    Gf_DisplayList* displayList_ = nullptr;
    Gf_ArrayR annots_;
    Gf_DictR dict_;
    Gf_ObjectR ref_;
    Pdf_File* file_ = nullptr;
    Pdf_Document* document_ = nullptr;
    bool modified_ = false;
    Gf_DictR additionalActions_;
    Gf_Rect visibleBox_{};
};

// Stores value under the first free name prefix + n (n = 0, 1, ...) of
// category (a name is free when absent or a reference to object 0) and
// returns that name.
std::string pdf_UniqueResourceName(const std::string& prefix, Gf_DictR category, Gf_ObjectR value);
// The same below owner's /Resources /category (page or form dictionary),
// creating what is missing; indirect dictionaries are changed in place.
std::string pdf_AddNamedResource(Pdf_File* file, Gf_DictR owner, const std::string& category,
                                 const std::string& prefix, Gf_ObjectR value);

// Interprets a /Contents value (a stream, an array of streams, or nothing)
// into a new display list *out. Null on success.
Gf_Error* loadPageContentsPrivate(Pdf_File* file, Gf_DisplayList** out, Pdf_ResourceManager* manager,
                                  Gf_DictR resources, Gf_ObjectR contents, bool flag);
