// Font and font-descriptor loading hooks of the resource cache.
#include "resources/fonts/font.h"
#include "resources/fonts/font_descriptor.h"
#include "resources/res_hooks.h"

// Wraps what Pdf_Font::loadFont returns in a Pdf_FontR. The flag is passed through unchanged.
Pdf_FontR pdf_HookLoadFont(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR fontDict, bool flag)
{
    return Pdf_FontR(Pdf_Font::loadFont(file, manager, fontDict, flag));
}

Pdf_FontDescriptorR pdf_HookLoadFontDescriptor(Pdf_File* file, Gf_ObjectR object, const std::string& fontName,
                                               const char* collection, bool flag1, bool flag2)
{
    // The descriptor is created before loading and returned as load leaves it. All the arguments
    // go straight to load.
    Pdf_FontDescriptorR descriptor(new Pdf_FontDescriptor());
    descriptor->load(file, object, fontName, collection, flag1, flag2);
    return descriptor;
}
