// Shading loading hook of the resource cache.
// STAND-IN until the shading module replaces the body with its loader.
#include "resources/res_hooks.h"

Pdf_ShadeR pdf_HookLoadShade(Pdf_File*, Pdf_ResourceManager*, Gf_ObjectR, const std::string&)
{
    pdf_LogLoaderMissing("shading");
    throw PdfException("shading loading is not available");
}
