// Cache primitives of the resource manager: the four maps, the key rule,
// purge, destruction and the set of keys being loaded. The take operations
// are in res_take.cpp.
#include "resources/res_mgr.h"

#include "base/log.h"
#include "resources/limits.h"

// Clearing the identity CMaps and resetting each by-reference and by-name handle drops the cache's
// counts, so a resource that only the cache held is deleted here. Clearing the by-object map drops
// its key objects along with their resources.
Pdf_ResourceManager::~Pdf_ResourceManager()
{
    identityCMaps.clear();
    for (auto& entry : byRef) entry.second.reset();
    for (auto& entry : byName) entry.second.reset();
    byRef.clear();
    byObject.clear();
    byName.clear();
}

namespace {

// A key tagged as a reference must read as one ("Type Invalid" otherwise).
std::pair<int, int> refKey(const Gf_ObjectR& key)
{
    // asRef gives an empty handle for any other type, and getNum then throws. findResource and
    // insertResource check isRefKey first; findByRef and insertByRef require a reference.
    Gf_RefR ref = key.asRef();
    return std::make_pair(ref.getNum(), ref.getGen());  // throws on an empty handle
}

bool isRefKey(const Gf_ObjectR& key) { return !key.isEmpty() && key.getType() == OBJ_REF; }
bool isNameKey(const Gf_ObjectR& key) { return !key.isEmpty() && key.getType() == OBJ_NAME; }

}  // namespace

Pdf_ResourceR Pdf_ResourceManager::findResource(Gf_ObjectR key) const
{
    if (isRefKey(key)) return findByRef(key);
    if (isNameKey(key)) {
        auto it = byName.find(key.asName().toName());
        return it == byName.end() ? Pdf_ResourceR() : it->second;
    }
    auto it = byObject.find(key.get());
    return it == byObject.end() ? Pdf_ResourceR() : it->second.second;
}

Pdf_ResourceR Pdf_ResourceManager::findByRef(Gf_ObjectR key) const
{
    auto it = byRef.find(refKey(key));
    return it == byRef.end() ? Pdf_ResourceR() : it->second;
}

void Pdf_ResourceManager::insertResource(Gf_ObjectR key, Pdf_ResourceR resource)
{
    if (isRefKey(key)) {
        insertByRef(key, std::move(resource));
    } else if (isNameKey(key)) {
        byName[key.asName().toName()] = std::move(resource);
    } else {
        // The address is read before key is moved into the slot. The slot then keeps the key
        // object alive, so the address stays this entry's.
        const Gf_Object* address = key.get();
        auto& slot = byObject[address];
        slot.first = std::move(key);
        slot.second = std::move(resource);
    }
}

void Pdf_ResourceManager::insertByRef(Gf_ObjectR key, Pdf_ResourceR resource)
{
    byRef[refKey(key)] = std::move(resource);
}

void Pdf_ResourceManager::removeResource(Gf_ObjectR key)
{
    if (isRefKey(key)) {
        byRef.erase(refKey(key));
    } else if (isNameKey(key)) {
        byName.erase(key.asName().toName());
    } else {
        // Erasing a by-object slot also drops the key object it held.
        byObject.erase(key.get());
    }
}

namespace {

template <class Map, class Get>
void purgeMap(Map& map, Get resourceOf)
{
    for (auto it = map.begin(); it != map.end();) {
        const Pdf_ResourceR& r = resourceOf(it->second);
        // resourceOf returns a reference, so reading the count adds no holder, and a count of 1 is
        // the map's own handle. A resource also held by one page reads 2 and stays; a null slot
        // stays too.
        if (r && r->refCount == 1) {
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
    purgeMap(byRef, plain);
    purgeMap(identityCMaps, plain);
    purgeMap(byObject, [](const std::pair<Gf_ObjectR, Pdf_ResourceR>& p) -> const Pdf_ResourceR& {
        return p.second;
    });
    purgeMap(byName, plain);
}

// ---- the loading set

Pdf_ResourceManager::LoadScope::LoadScope(Pdf_ResourceManager* manager, const Gf_ObjectR& key)
    : manager_(manager)
{
    // A reference packs its number into the high 32 bits and its generation into the low ones, so
    // 12 0 R gives 12<<32. The uint32_t cast keeps a negative generation from spreading into the
    // number bits.
    if (isRefKey(key)) {
        std::pair<int, int> k = refKey(key);
        enter(0, (int64_t(k.first) << 32) | uint32_t(k.second), nullptr, std::string(),
              gf_Format("%d %d R", k.first, k.second).c_str());
    } else if (isNameKey(key)) {
        enter(2, 0, nullptr, key.asName().toName(), key.asName().toName());
    } else {
        enter(1, 0, key.get(), std::string(), "a direct object");
    }
}

Pdf_ResourceManager::LoadScope::LoadScope(Pdf_ResourceManager* manager, const std::string& nameKey)
    : manager_(manager)
{
    // A plain name, such as a system CMap's, gets tag 2 like a name object, so the two meet as one
    // key, just as they share byName.
    enter(2, 0, nullptr, nameKey, nameKey.c_str());
}

void Pdf_ResourceManager::LoadScope::enter(int map, int64_t a, const void* p, const std::string& s,
                                           const char* what)
{
    LoadingKey key{map, a, p, s};
    // The self-reference check runs before the depth cap, so a repeated key warns as a
    // self-reference even at the cap. Either warning leaves ok_ false with nothing pushed.
    for (const LoadingKey& k : manager_->loading_) {
        if (k == key) {
            GF_WARN("Resource %s refers to itself while it loads; ignored", what);
            return;
        }
    }
    if (manager_->loading_.size() >= size_t(PDF_MAX_NESTED_TAKES)) {
        GF_WARN("Resources nested deeper than %d levels at %s; ignored", PDF_MAX_NESTED_TAKES, what);
        return;
    }
    manager_->loading_.push_back(std::move(key));
    ok_ = true;
}

Pdf_ResourceManager::LoadScope::~LoadScope()
{
    // Only a scope that pushed pops. Scopes are locals that end innermost first, so pop_back
    // removes this scope's own key.
    if (ok_) manager_->loading_.pop_back();
}
