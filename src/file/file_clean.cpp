// Garbage collection: drops every object that cannot be reached from the
// trailer, after pulling the members of object streams into the cache.
#include <vector>

#include "base/log.h"
#include "file/file.h"
#include "file/file_private.h"

Gf_Error* Pdf_File::removeUnreferencedObjects()
{
    Pdf_FilePrivate* p = priv;
    // An object whose object stream does not open (a stream listed inside
    // the stream it holds, damaged data) is dropped as the sweep drops an
    // unreadable object: the writer lists it as free. Refusing the whole save
    // for it would lose every object that does read.
    for (size_t i = 0; i < p->table.size(); ++i) {
        if (p->table[i].type != 'o') continue;
        Gf_ObjectR value;
        if (Gf_Error* err = p->loadObject(static_cast<unsigned>(i), 0, &value)) gf_LogWarning(err->message);
    }

    GF_TRACE("garbage collect {\n");
    for (Pdf_XrefEntry& entry : p->table) entry.mark = 0;

    bool wasRepaired = p->repaired;
    p->sweepObj(p->trailer);
    if (!wasRepaired && p->repaired) p->sweepObj(p->trailer);

    // Every unreachable entry becomes free with the next generation, in one
    // pass; the free chain is then linked once (entry 0 heads it and is never
    // an object). Deleting entry by entry would search the table for free
    // neighbours each time: quadratic in a large, sparse table.
    std::vector<bool> removed(p->table.size(), false);
    bool any = false;
    for (size_t i = 1; i < p->table.size(); ++i) {
        Pdf_XrefEntry& entry = p->table[i];
        if (entry.mark || entry.type == 'f' || entry.type == 'd') continue;
        GF_TRACE("deleteobj %d %d\n", static_cast<int>(i), static_cast<int>(entry.generation));
        entry.type = 'd';
        entry.generation = static_cast<uint16_t>(entry.generation + 1);
        entry.replacement.reset();
        entry.object = Gf_ObjectR();
        removed[i] = true;
        any = true;
    }
    if (any) {
        p->relinkFreeChain(removed);
        if (!p->opening) p->noteEdit();
    }
    GF_TRACE("}\n");
    return nullptr;
}

void Pdf_FilePrivate::relinkFreeChain(const std::vector<bool>& removed)
{
    // A removed entry links to the next free entry above it (0 at the end);
    // so does the free entry (or entry 0) just below a removed one, which
    // turns 'd'. Other free entries keep the links they were read with.
    int64_t next = 0;
    bool nextRemoved = false;
    for (size_t i = table.size(); i-- > 0;) {
        Pdf_XrefEntry& entry = table[i];
        bool isRemoved = i < removed.size() && removed[i];
        bool isFree = entry.type == 'f' || entry.type == 'd';
        if (isRemoved || (nextRemoved && (isFree || i == 0))) {
            entry.type = 'd';
            entry.offset = next;
        }
        if (isRemoved || isFree) {
            next = static_cast<int64_t>(i);
            nextRemoved = isRemoved;
        }
    }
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
            // Only what can lead to objects is followed: a long array of
            // numbers adds nothing to the stack.
            const auto& items = current.asArray().items();
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                const Gf_Object* held = it->get();
                if (held && (held->type == OBJ_REF || held->type == OBJ_ARRAY || held->type == OBJ_DICT))
                    pending.push_back(*it);
            }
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
