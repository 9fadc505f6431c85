// Function loading hook of the resource cache.
// STAND-IN until the function module replaces the body with its loader.
#include "resources/res_hooks.h"

Pdf_FunctionR pdf_HookLoadFunction(Pdf_File*, Pdf_ResourceManager*, Gf_ObjectR, int, int)
{
    pdf_LogLoaderMissing("function");
    throw PdfException("function loading is not available");
}
