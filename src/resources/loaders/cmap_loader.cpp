// CMap loading hooks of the resource cache.
// STAND-INS until the CMap module replaces the bodies with its loaders.
#include "resources/res_hooks.h"

Pdf_CMapR pdf_HookLoadEmbeddedCMap(Pdf_File*, Pdf_ResourceManager*, Gf_RefR)
{
    pdf_LogLoaderMissing("embedded CMap");
    throw PdfException("embedded CMap loading is not available");
}

Pdf_CMapR pdf_HookLoadSystemCMap(const std::string&)
{
    pdf_LogLoaderMissing("system CMap");
    throw PdfException("system CMap loading is not available");
}

Pdf_CMapR pdf_HookMakeIdentityCMap(int, int)
{
    pdf_LogLoaderMissing("identity CMap");
    return Pdf_CMapR();
}
