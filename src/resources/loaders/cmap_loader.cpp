// CMap loading hooks of the resource cache.
#include <cstdio>

#include "resources/cmap/cmap.h"
#include "resources/res_hooks.h"

Pdf_CMapR pdf_HookLoadEmbeddedCMap(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference)
{
    Pdf_CMapR cmap(new Pdf_CMap);
    cmap->loadEmbeddedCMap(file, manager, reference);
    return cmap;
}

Pdf_CMapR pdf_HookLoadSystemCMap(const std::string& name)
{
    Pdf_CMapR cmap(new Pdf_CMap);
    cmap->loadSystemCMap(name);
    return cmap;
}

// Identity-H or Identity-V with codes of `bytes` bytes: every code from 0 to
// 0xFFFF maps to itself; registry and ordering stay empty.
Pdf_CMapR pdf_HookMakeIdentityCMap(int vertical, int bytes)
{
    Pdf_CMapR cmap(new Pdf_CMap);
    std::snprintf(cmap->data->cmapName, sizeof cmap->data->cmapName, "%s", vertical ? "Identity-V" : "Identity-H");
    cmap->addCodeSpace(0, 0xFFFF, bytes);
    cmap->addRange(0, 0xFFFF, CMAP_RANGE, 0);
    cmap->sortRanges();
    cmap->data->wmode = vertical;
    return cmap;
}
