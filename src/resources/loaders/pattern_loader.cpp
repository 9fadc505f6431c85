// Tiling-pattern loading hook of the resource cache.
#include "resources/res_hooks.h"
#include "resources/pattern/pattern.h"

Gf_Error* pdf_HookLoadPattern(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference,
                              const std::string& name, Pdf_PatternR& out)
{
    Pdf_PatternR pattern(new Pdf_Pattern());
    // On a load error the error is returned and out keeps its previous value. out is set only
    // after a successful load.
    if (Gf_Error* err = pattern->load(file, manager, reference, name)) return err;
    out = pattern;
    return nullptr;
}
