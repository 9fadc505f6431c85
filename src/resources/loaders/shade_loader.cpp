// Shading loading hook of the resource cache.
#include "resources/res_hooks.h"
#include "resources/shading/shade.h"

Pdf_ShadeR pdf_HookLoadShade(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object, const std::string& name)
{
    Pdf_ShadeR shade(new Pdf_Shade());
    shade->load(file, manager, object, name);
    return shade;
}
