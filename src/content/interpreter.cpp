/*
 * Routes interpreter creation, content writing, bounds and display-list teardown through one
 * installed module; each entry point checks the function pointer it needs and falls back to null,
 * false, an empty rectangle or no root. Display lists are counted: keep adds one, and the last
 * drop deletes the root, then the store, then the record.
 */
#include "content/interpreter.h"

namespace {

Pdf_InterpreterModule& installedModule()
{
    // A function-local static is built on first use, so an install made during another file's
    // static initialisation still finds it ready.
    static Pdf_InterpreterModule module;
    return module;
}

}  // namespace

void pdf_InstallInterpreterModule(const Pdf_InterpreterModule& module)
{
    installedModule() = module;
}

Pdf_CSInterpreter* pdf_NewCSInterpreter()
{
    const Pdf_InterpreterModule& module = installedModule();
    return module.createInterpreter ? module.createInterpreter() : nullptr;
}

bool pdf_WriteDisplayListContents(std::string& out, Gf_DisplayList* list)
{
    const Pdf_InterpreterModule& module = installedModule();
    if (!module.writeContentStream) return false;
    module.writeContentStream(out, list);
    return true;
}

Gf_Rect pdf_DisplayListBounds(const Gf_DisplayList* list, const Gf_Matrix& m)
{
    const Pdf_InterpreterModule& module = installedModule();
    if (!list || !list->root || !module.listBounds) return Gf_Rect();
    return module.listBounds(list, m);
}

Gf_DisplayList* gf_NewDisplayList()
{
    const Pdf_InterpreterModule& module = installedModule();
    Gf_DisplayList* list = new Gf_DisplayList;
    list->refs = 1;
    // The list is made even without a module, so a caller always gets a record to keep and drop.
    list->root = module.newGroupNode ? module.newGroupNode() : nullptr;
    return list;
}

Gf_DisplayList* gf_KeepDisplayList(Gf_DisplayList* list)
{
    if (list) ++list->refs;
    return list;
}

void gf_DropDisplayList(Gf_DisplayList* list)
{
    if (!list) return;
    // With refs 2 this leaves 1 and returns; with refs 1 it reaches 0 and the list is torn down.
    if (--list->refs > 0) return;
    const Pdf_InterpreterModule& module = installedModule();
    // The root goes before the store, because pooled nodes live in the store's blocks and must be
    // destroyed in place first.
    if (list->root && module.deleteGroupNode) module.deleteGroupNode(list->root);
    if (list->store && module.deleteNodeStore) module.deleteNodeStore(list->store);
    delete list;
}

Pdf_CSInterpreter::Pdf_CSInterpreter() : list_(gf_NewDisplayList()) {}

Pdf_CSInterpreter::~Pdf_CSInterpreter()
{
    gf_DropDisplayList(list_);
}

Gf_Error* Pdf_CSInterpreter::runStream(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                       Gf_ObjectR contents, bool flag)
{
    return runStreamArray(file, manager, resources, Gf_ArrayR(contents), flag);
}
