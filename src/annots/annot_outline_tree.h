// Outline (bookmark) trees: the items under a catalog entry ("Outlines" or
// "Bookmarks") with their titles, destinations and actions, read from the
// file and written back as new objects.
#pragma once

#include <string>

#include "base/ustring.h"
#include "objects/obj.h"

class Pdf_Document;
class Pdf_File;

enum Pdf_ActionKind {
    PDF_ACTION_NONE = 0,
    PDF_ACTION_GOTO = 1,
    PDF_ACTION_GOTOR = 2,
    PDF_ACTION_URI = 6,
};

struct Pdf_Destination {
    Pdf_File* file = nullptr;
    Gf_ObjectR target;  // explicit destination array, name or string (resolved)
    int page = 0;
    void load(Pdf_File* file, Gf_ObjectR dest);
};

struct Pdf_OutlineAction {
    Pdf_ActionKind kind = PDF_ACTION_NONE;
    Pdf_Destination destination;
    std::string file;  // GoToR target file
    std::string uri;
    void load(Pdf_File* file, Gf_ObjectR action);
};

struct Pdf_OutlineItem {
    UString title = u"<unknown>";
    Gf_RefR ref;  // empty for an item not yet in the file
    Pdf_OutlineAction* action = nullptr;           // owned
    Pdf_Destination* destination = nullptr;        // owned
    Pdf_OutlineItem* firstChild = nullptr;         // owned
    Pdf_OutlineItem* next = nullptr;               // owned
};

// Frees item, its children and its following siblings.
void freeOutlineItems(Pdf_OutlineItem* item);

class Pdf_OutlineTree {
public:
    Pdf_OutlineTree();
    explicit Pdf_OutlineTree(std::string key);
    virtual ~Pdf_OutlineTree();
    Pdf_OutlineTree(const Pdf_OutlineTree&) = delete;
    Pdf_OutlineTree& operator=(const Pdf_OutlineTree&) = delete;

    // Reads the tree under the catalog's key.
    virtual void load(Pdf_Document* document);
    // Writes the tree as new objects when it is modified.
    virtual void save(Pdf_Document* document);
    // Removes the key from the catalog in file and marks the tree modified.
    virtual void detachFromCatalog(Pdf_File* file, Gf_ObjectR trailer);

    Pdf_OutlineItem* getFirst() const { return first_; }
    bool isModified() const { return modified_; }
    const std::string& getKey() const { return key_; }

private:
    Pdf_OutlineItem* first_ = nullptr;
    bool modified_ = false;
    std::string key_;
};

// Reads the item ref and its following siblings (with their children) into
// *out. Sibling chains and nesting that lead back to an item already read
// end there.
void loadOutlineRecursive(Pdf_OutlineItem** out, Pdf_File* file, Gf_RefR ref);
// Gives every item without a reference a new object number; returns the
// number of items in the tree.
int allocOutlineObjects(Pdf_File* file, Pdf_OutlineItem* item);
// Writes the sibling chain from item (and their children) under parent.
void writeOutlineItem(Pdf_OutlineItem* item, Pdf_File* file, Pdf_OutlineItem* parent);
