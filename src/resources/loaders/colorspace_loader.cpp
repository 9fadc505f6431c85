// Colour-space loading hook of the resource cache.
// STAND-IN: knows the device-space names only; the colour-space loading
// module replaces the body with Pdf_ColorSpace::loadColorSpace.
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/res_hooks.h"

Gf_Error* pdf_HookLoadColorSpace(Pdf_File* file, Pdf_ResourceManager*, Gf_ObjectR object, Pdf_ColorSpaceR& out)
{
    Gf_ObjectR value = file ? file->resolve(object) : object;
    Gf_NameR name = value.asName();
    if (name) {
        out = Pdf_ColorSpace::getDeviceColorSpace(name.toName());
        if (!out) return gf_Throw0(__func__, __FILE__, __LINE__, "unknown colorspace: %s", name.toName());
        return nullptr;
    }
    pdf_LogLoaderMissing("colour space");
    return gf_Throw0(__func__, __FILE__, __LINE__, "colour space loading is not available");
}
