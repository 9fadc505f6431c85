// Garbage collection: drops every object that cannot be reached from the
// trailer, after pulling the members of object streams into the cache.
#include <vector>

#include "base/log.h"
#include "file/file.h"
#include "file/file_private.h"

Gf_Error* Pdf_File::removeUnreferencedObjects()
{
    Pdf_FilePrivate* p = priv;
    for (size_t i = 0; i < p->table.size(); ++i) {
        if (p->table[i].type != 'o') continue;
        Gf_ObjectR value;
        if (Gf_Error* err = p->loadObject(static_cast<unsigned>(i), 0, &value)) return err;
    }

    GF_TRACE("garbage collect {\n");
    for (Pdf_XrefEntry& entry : p->table) entry.mark = 0;

    bool wasRepaired = p->repaired;
    p->sweepObj(p->trailer);
    if (!wasRepaired && p->repaired) p->sweepObj(p->trailer);

    // Entry 0 heads the free chain and is never an object.
    for (size_t i = 1; i < p->table.size(); ++i) {
        const Pdf_XrefEntry& entry = p->table[i];
        if (entry.mark || entry.type == 'f' || entry.type == 'd') continue;
        removeObject(static_cast<unsigned>(i), entry.type == 'o' ? 0u : entry.generation);
    }
    GF_TRACE("}\n");
    return nullptr;
}

void Pdf_FilePrivate::sweepObj(Gf_ObjectR value)
{
    // Depth first, with an explicit stack: reference chains (outlines, page
    // trees, article beads) may be far deeper than the call stack allows.
    std::vector<Gf_ObjectR> pending;
    pending.push_back(value);
    while (!pending.empty()) {
        Gf_ObjectR current = std::move(pending.back());
        pending.pop_back();
        if (current.isEmpty()) continue;
        switch (current.getType()) {
        case OBJ_DICT: {
            const auto& entries = current.asDict().entries();
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back(it->second);
            break;
        }
        case OBJ_ARRAY: {
            const auto& items = current.asArray().items();
            for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(*it);
            break;
        }
        case OBJ_REF: {
            Gf_RefR ref = current.asRef();
            int number = ref.getNum();
            if (number < 0 || static_cast<size_t>(number) >= table.size()) {
                GF_WARN("RangeCheck: object number out of range");
                break;
            }
            Pdf_XrefEntry& entry = table[static_cast<size_t>(number)];
            if (entry.mark) break;
            entry.mark = 1;
            Gf_ObjectR loaded;
            if (Gf_Error* err = loadObject(static_cast<unsigned>(number), 0, &loaded)) {
                gf_LogWarning(err->message);
                break;
            }
            pending.push_back(loaded);
            break;
        }
        default:
            break;
        }
    }
}
