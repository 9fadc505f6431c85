// Plugs the interpreter and the display-tree nodes into the document layer.
#include "content/cs_interpreter.h"
#include "content/writer.h"
#include "resources/colour/colorspace.h"

namespace {

Pdf_CSInterpreter* createInterpreter()
{
    return new Pdf_ContentInterpreter;
}

Gf_GroupNode* newGroupNode()
{
    return new Gf_GroupNode;
}

void deleteGroupNode(Gf_GroupNode* root)
{
    // A group node is freed through gf_DestroyDisplayNode, not through delete.
    gf_DestroyDisplayNode(root);
}

void deleteNodeStore(Gf_NodeStore* store)
{
    delete store;
}

Gf_Rect listBounds(const Gf_DisplayList* list, const Gf_Matrix& m)
{
    // Both list and its root are dereferenced, so neither may be null.
    return list->root->bounds(m);
}

}  // namespace

// Every slot of the module is filled with the functions above and the content writer, and then the
// module is installed as one whole.
void pdf_InstallContentInterpreter()
{
    Pdf_InterpreterModule module;
    module.createInterpreter = createInterpreter;
    module.newGroupNode = newGroupNode;
    module.deleteGroupNode = deleteGroupNode;
    module.deleteNodeStore = deleteNodeStore;
    module.writeContentStream = pdf_WriteContentStream;
    module.listBounds = listBounds;
    pdf_InstallInterpreterModule(module);
}

void pdf_InitContentResources()
{
    // Only the device colour spaces are set up here.
    Pdf_ColorSpace::initDeviceColorSpaces();
}
