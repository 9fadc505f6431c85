// Tiling-pattern loading hook of the resource cache.
// STAND-IN until the pattern module replaces the body with its loader.
#include "resources/res_hooks.h"

Gf_Error* pdf_HookLoadPattern(Pdf_File*, Pdf_ResourceManager*, Gf_RefR, const std::string&, Pdf_PatternR&)
{
    pdf_LogLoaderMissing("pattern");
    return gf_Throw0(__func__, __FILE__, __LINE__, "pattern loading is not available");
}
