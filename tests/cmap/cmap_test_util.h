// Helpers of the CMap tests: CMaps parsed from program text, and the
// values behind a code, multi-valued destinations included.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "resources/cmap/cmap.h"
#include "streams/stream.h"

inline Pdf_CMapR parsedCMap(const std::string& text)
{
    Pdf_CMapR m(new Pdf_CMap);
    streams::MemoryInputStream in(text.data(), text.size());
    m->parseCMap(&in);
    return m;
}

inline Pdf_CMapR systemCMap(const std::string& name)
{
    Pdf_CMapR m(new Pdf_CMap);
    m->loadSystemCMap(name);
    return m;
}

// The destinations of the CMAP_MULTI ranges of a CMap and its parents, by
// code (the first CMap of the chain that has one wins).
inline std::map<int, std::vector<int>> multiValues(const Pdf_CMap* m)
{
    std::map<int, std::vector<int>> out;
    for (; m; m = m->parent.get()) {
        const Pdf_CMapData* d = m->data;
        for (int i = 0; i < d->rangeCount; ++i) {
            const Pdf_CMapRange& r = d->ranges[i];
            if (r.kind != CMAP_MULTI || r.value < 0 || r.value >= d->tableCount) continue;
            int n = d->table[r.value];
            std::vector<int> v(d->table + r.value + 1, d->table + r.value + 1 + n);
            out.emplace(r.lo, v);
        }
    }
    return out;
}
