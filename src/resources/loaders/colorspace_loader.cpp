// Colour-space loading hook of the resource cache.
#include "resources/colour/colorspace.h"
#include "resources/res_hooks.h"

Gf_Error* pdf_HookLoadColorSpace(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object, Pdf_ColorSpaceR& out)
{
    return Pdf_ColorSpace::loadColorSpace(file, manager, object, out);
}
