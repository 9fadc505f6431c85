#include "resources/res_mgr.h"

Pdf_ResourceManager::~Pdf_ResourceManager()
{
    identityCMaps.clear();
    byRef.clear();
    byObject.clear();
    byName.clear();
}

void Pdf_ResourceManager::removeResource(Gf_ObjectR key)
{
    if (key.isEmpty()) {
        return;
    }
    switch (key.getType()) {
    case OBJ_REF: {
        Gf_RefR ref = key.asRef();
        byRef.erase(std::make_pair(ref.getNum(), ref.getGen()));
        break;
    }
    case OBJ_NAME:
        byName.erase(key.asName().toName());
        break;
    default:
        byObject.erase(key.get());
        break;
    }
}

namespace {

template <class Map, class Get>
void purgeMap(Map& map, Get resourceOf)
{
    for (auto it = map.begin(); it != map.end();) {
        const Pdf_ResourceR& r = resourceOf(it->second);
        if (!r || r->refCount <= 1) {
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void Pdf_ResourceManager::purgeUnused()
{
    auto plain = [](const Pdf_ResourceR& r) -> const Pdf_ResourceR& { return r; };
    purgeMap(identityCMaps, plain);
    purgeMap(byRef, plain);
    purgeMap(byName, plain);
    purgeMap(byObject, [](const std::pair<Gf_ObjectR, Pdf_ResourceR>& p) -> const Pdf_ResourceR& {
        return p.second;
    });
}
