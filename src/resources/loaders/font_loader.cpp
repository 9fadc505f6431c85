// Font and font-descriptor loading hooks of the resource cache.
// STAND-INS until the font module replaces the bodies with its loaders.
#include "resources/res_hooks.h"

Pdf_FontR pdf_HookLoadFont(Pdf_File*, Pdf_ResourceManager*, Gf_DictR, bool)
{
    pdf_LogLoaderMissing("font");
    throw PdfException("font loading is not available");
}

Pdf_FontDescriptorR pdf_HookLoadFontDescriptor(Pdf_File*, Gf_ObjectR, const std::string&, const char*, bool, bool)
{
    pdf_LogLoaderMissing("font descriptor");
    throw PdfException("font descriptor loading is not available");
}
