// Arrays and dictionaries.
#include <cstring>
#include <iterator>

#include "objects/obj.h"

namespace {
// Every typed accessor below calls this when the wrapped object is missing or of another kind, so
// misuse throws instead of casting.
[[noreturn]] void throwTypeInvalid() { throw PdfException(std::string("Type Invalid")); }

// The key a name or string object stands for; false for any other object.
bool keyOf(const Gf_ObjectR& key, std::string& out)
{
    Gf_Object* o = key.get();
    if (!o) return false;
    if (o->type == OBJ_NAME) {
        out = static_cast<Gf_Name*>(o)->text;
        return true;
    }
    if (o->type == OBJ_STRING) {
        const std::string& b = static_cast<Gf_String*>(o)->bytes;
        out.assign(b.c_str());  // up to the first zero byte
        return true;
    }
    return false;
}

// A reference to object number 0; the alternate-key lookup and hasItem treat a key bound to such a
// value as absent.
bool isRefToZero(const Gf_ObjectR& v)
{
    Gf_Object* o = v.get();
    return o && o->type == OBJ_REF && static_cast<Gf_Ref*>(o)->num == 0;
}
} // namespace

// ---- Gf_Array ----

Gf_Array::Gf_Array(unsigned capacity) : Gf_Object(OBJ_ARRAY)
{
    // Zero skips the reservation; the vector still grows on demand.
    if (capacity) items.reserve(capacity);
}

void Gf_Array::pushItem(Gf_ObjectR value) { items.push_back(std::move(value)); }

// An index at or past the end appends, so this never fails on range: index 7 on a 3-item array
// puts the value at position 3.
void Gf_Array::insertItem(unsigned index, Gf_ObjectR value)
{
    if (index >= items.size())
        items.push_back(std::move(value));
    else
        items.insert(items.begin() + index, std::move(value));
}

// ---- Gf_Dict ----

void Gf_Dict::putItem(const std::string& key, Gf_ObjectR value) { entries[key] = std::move(value); }

// Name and string keys reach the same entry as the plain text key, and an existing value is
// replaced; any other key, or an empty reference, throws and stores nothing.
void Gf_Dict::putItem(Gf_ObjectR key, Gf_ObjectR value)
{
    std::string k;
    if (!keyOf(key, k)) throw PdfException(std::string("typecheck in Dict::PutItem"));
    putItem(k, std::move(value));
}

// A missing key yields an empty reference, not a null object.
Gf_ObjectR Gf_Dict::getItem(const std::string& key) const
{
    auto it = entries.find(key);
    return it == entries.end() ? Gf_ObjectR() : it->second;
}

// Unlike putItem, a key that is neither name nor string is reported as absent rather than thrown.
Gf_ObjectR Gf_Dict::getItem(Gf_ObjectR key) const
{
    std::string k;
    if (!keyOf(key, k)) return Gf_ObjectR();
    return getItem(k);
}

Gf_ObjectR Gf_Dict::getItem(const std::string& key, const std::string& altKey) const
{
    Gf_ObjectR v = getItem(key);
    // The alternate key's result is returned as it is, even when that one is empty too.
    if (v.isEmpty() || isRefToZero(v)) return getItem(altKey);
    return v;
}

// Erasing an absent key does nothing.
void Gf_Dict::removeItem(const std::string& key) { entries.erase(key); }

Gf_NameR Gf_Dict::getKeyAt(unsigned index) const
{
    // Walks index steps from the start of entries, the same walk getValueAt makes, so a key and a
    // value at one index belong to the same entry; past the end gives an empty name reference.
    if (index >= entries.size()) return Gf_NameR();
    auto it = entries.begin();
    std::advance(it, index);
    return Gf_NameR(it->first);
}

// ---- Gf_ArrayR ----

Gf_Array* Gf_ArrayR::array() const
{
    // An empty reference throws too, so each Gf_ArrayR method below throws unless it wraps an
    // array.
    if (!obj_ || obj_->type != OBJ_ARRAY) throwTypeInvalid();
    return static_cast<Gf_Array*>(obj_);
}

// Zero or negative capacity gives an empty array with no reservation.
Gf_ArrayR::Gf_ArrayR(int capacity)
    : Gf_ObjectR(new Gf_Array(capacity > 0 ? static_cast<unsigned>(capacity) : 0u))
{
}

Gf_ArrayR::Gf_ArrayR(Gf_ObjectR item) : Gf_ObjectR(new Gf_Array(4))
{
    array()->pushItem(std::move(item));
}

Gf_ArrayR::Gf_ArrayR(Gf_ObjectR first, Gf_ObjectR second) : Gf_ObjectR(new Gf_Array(4))
{
    array()->pushItem(std::move(first));
    array()->pushItem(std::move(second));
}

Gf_ArrayR::Gf_ArrayR(double x0, double y0, double x1, double y1) : Gf_ObjectR(new Gf_Array(4))
{
    pushRect(x0, y0, x1, y1);
}

// An out-of-range read gives an empty reference, whereas putItem throws for the same index.
Gf_ObjectR Gf_ArrayR::getItem(unsigned index) const
{
    Gf_Array* a = array();
    return index < a->items.size() ? a->items[index] : Gf_ObjectR();
}

// Only replaces an existing slot; growing goes through pushItem or insertItem.
void Gf_ArrayR::putItem(unsigned index, Gf_ObjectR value)
{
    Gf_Array* a = array();
    if (index >= a->items.size())
        throw PdfException("RangeCheck in arrayput: %d > %d", static_cast<int>(index),
                           static_cast<int>(a->items.size()));
    a->items[index] = std::move(value);
}

void Gf_ArrayR::pushItem(Gf_ObjectR value) { array()->pushItem(std::move(value)); }

void Gf_ArrayR::pushInt(int value) { pushItem(Gf_NumericR(value)); }

void Gf_ArrayR::pushReal(double value) { pushItem(Gf_NumericR(value)); }

// Four reals in the order x0 y0 x1 y1, the layout of a PDF rectangle array.
void Gf_ArrayR::pushRect(double x0, double y0, double x1, double y1)
{
    pushReal(x0);
    pushReal(y0);
    pushReal(x1);
    pushReal(y1);
}

// Six reals a b c d e f, the layout of a PDF matrix array.
void Gf_ArrayR::pushMatrix(const Gf_Matrix& m)
{
    pushReal(m.a);
    pushReal(m.b);
    pushReal(m.c);
    pushReal(m.d);
    pushReal(m.e);
    pushReal(m.f);
}

void Gf_ArrayR::insertItem(unsigned index, Gf_ObjectR value) { array()->insertItem(index, std::move(value)); }

void Gf_ArrayR::removeItem(unsigned index)
{
    Gf_Array* a = array();
    // An out-of-range index is ignored.
    if (index < a->items.size()) a->items.erase(a->items.begin() + index);
}

int Gf_ArrayR::size() const { return static_cast<int>(array()->items.size()); }

// Returns the live vector, so later changes to this array show through it.
const std::vector<Gf_ObjectR>& Gf_ArrayR::items() const { return array()->items; }

// ---- Gf_DictR ----

Gf_Dict* Gf_DictR::dict() const
{
    if (!obj_ || obj_->type != OBJ_DICT) throwTypeInvalid();
    return static_cast<Gf_Dict*>(obj_);
}

// With create false the reference stays empty and every accessor throws until a dictionary is
// assigned.
Gf_DictR::Gf_DictR(bool create) : Gf_ObjectR(create ? new Gf_Dict() : nullptr) {}

Gf_DictR::Gf_DictR(const std::string& key, Gf_ObjectR value) : Gf_ObjectR(new Gf_Dict())
{
    dict()->putItem(key, std::move(value));
}

Gf_ObjectR Gf_DictR::getItem(const std::string& key) const { return dict()->getItem(key); }

Gf_ObjectR Gf_DictR::getItem(Gf_ObjectR key) const { return dict()->getItem(std::move(key)); }

Gf_ObjectR Gf_DictR::getItem(const std::string& key, const std::string& altKey) const
{
    return dict()->getItem(key, altKey);
}

bool Gf_DictR::hasItem(const std::string& key) const
{
    Gf_Dict* d = dict();
    auto it = d->entries.find(key);
    if (it == d->entries.end()) return false;
    // Matches the alternate-key fallback in getItem; size still counts such entries.
    return !isRefToZero(it->second);
}

void Gf_DictR::putItem(const std::string& key, Gf_ObjectR value) { dict()->putItem(key, std::move(value)); }

void Gf_DictR::putItem(Gf_ObjectR key, Gf_ObjectR value) { dict()->putItem(std::move(key), std::move(value)); }

void Gf_DictR::putInt(const std::string& key, int value) { putItem(key, Gf_NumericR(value)); }

void Gf_DictR::putReal(const std::string& key, double value) { putItem(key, Gf_NumericR(value)); }

void Gf_DictR::putBool(const std::string& key, bool value) { putItem(key, Gf_BoolR(value)); }

void Gf_DictR::putName(const std::string& key, const std::string& name) { putItem(key, Gf_NameR(name)); }

void Gf_DictR::removeItem(const std::string& key) { dict()->removeItem(key); }

int Gf_DictR::size() const { return static_cast<int>(dict()->entries.size()); }

Gf_ObjectR Gf_DictR::getValueAt(unsigned index) const
{
    Gf_Dict* d = dict();
    if (index >= d->entries.size()) return Gf_ObjectR();
    auto it = d->entries.begin();
    std::advance(it, index);
    return it->second;
}

Gf_NameR Gf_DictR::getKeyAt(unsigned index) const { return dict()->getKeyAt(index); }

// Direct access to the stored entries, in the same order the index-based accessors walk.
const Gf_Dict::Entries& Gf_DictR::entries() const { return dict()->entries; }
