// The seam between the document layer and the content-stream interpreter.
//
// Pages (and annotation appearances) interpret content streams into display
// lists through Pdf_CSInterpreter. The interpreter itself and the display-tree
// node classes live in the content and render modules; they plug in here by
// installing a Pdf_InterpreterModule. Until one is installed, display lists
// have no root and interpreting a content stream fails cleanly.
#pragma once

#include "base/error.h"
#include "base/geometry.h"
#include <string>

#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_File;
class Pdf_ResourceManager;
class Gf_GroupNode;  // root container node of a display tree
class Gf_NodeStore;  // the blocks and shared records of a tree's nodes

// A display tree with its own reference count. The last release deletes the
// root (and with it the whole tree), then the store the tree's nodes were
// built in (null when they all came from new), then the record.
struct Gf_DisplayList {
    int refs = 1;
    Gf_GroupNode* root = nullptr;
    Gf_NodeStore* store = nullptr;
};

// A new display list (count 1) whose root is an empty group node, or no root
// while no interpreter module is installed.
Gf_DisplayList* gf_NewDisplayList();
// Adds one reference; null-safe. Returns list.
Gf_DisplayList* gf_KeepDisplayList(Gf_DisplayList* list);
// Drops one reference; the last one deletes the tree. Null-safe.
void gf_DropDisplayList(Gf_DisplayList* list);

// One run of the content-stream interpreter. The display list is created
// with the interpreter (count 1, an empty root) and released by its
// destructor; a caller that keeps the result takes one more reference first.
class Pdf_CSInterpreter {
public:
    virtual ~Pdf_CSInterpreter();

    // Interprets one content stream: wraps it in a one-element array for
    // runStreamArray. Null on success.
    Gf_Error* runStream(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_ObjectR contents,
                        bool flag);
    // Interprets the streams of the array, a space after each, as one
    // stream into the display list. Null on success.
    virtual Gf_Error* runStreamArray(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                     Gf_ArrayR streams, bool flag) = 0;
    // Appends a node for the form (its /Matrix, a clip of its /BBox) and
    // interprets the form's content into it, with the form's /Resources
    // (else resources). Exceptions pass to the caller.
    virtual void runXObject(Pdf_File* file, Pdf_ResourceManager* manager, Pdf_XObjectR form,
                            const std::string& name, Gf_DictR resources) = 0;

    Gf_DisplayList* displayList() const { return list_; }

protected:
    Pdf_CSInterpreter();
    Pdf_CSInterpreter(const Pdf_CSInterpreter&) = delete;
    Pdf_CSInterpreter& operator=(const Pdf_CSInterpreter&) = delete;

    Gf_DisplayList* list_;
};

// What the interpreter module supplies.
struct Pdf_InterpreterModule {
    // A new interpreter ready for one run.
    Pdf_CSInterpreter* (*createInterpreter)() = nullptr;
    // A new empty root group node, and the deletion of a root with its tree.
    Gf_GroupNode* (*newGroupNode)() = nullptr;
    void (*deleteGroupNode)(Gf_GroupNode* root) = nullptr;
    // The deletion of a list's node store, after its tree.
    void (*deleteNodeStore)(Gf_NodeStore* store) = nullptr;
    // Appends the content text of a display list (pages saved after their
    // tree changed).
    void (*writeContentStream)(std::string& out, Gf_DisplayList* list) = nullptr;
    // The bounds of a list's tree under m.
    Gf_Rect (*listBounds)(const Gf_DisplayList* list, const Gf_Matrix& m) = nullptr;
};

// Installs the module (copied); an empty module removes it.
void pdf_InstallInterpreterModule(const Pdf_InterpreterModule& module);
// A new interpreter, or null while no module is installed.
Pdf_CSInterpreter* pdf_NewCSInterpreter();
// Appends the content text of list through the installed module; false
// (nothing appended) while no module is installed.
bool pdf_WriteDisplayListContents(std::string& out, Gf_DisplayList* list);
// The bounds of list's tree under m through the installed module; the empty
// rectangle for no list, no tree or no module. Code below the content
// library measures display lists through this, never through the nodes.
Gf_Rect pdf_DisplayListBounds(const Gf_DisplayList* list, const Gf_Matrix& m);
