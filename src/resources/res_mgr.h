// The resource cache of one Pdf_File, the counted resource base and its
// handles.
//
// Every resource a content stream can name (colour spaces, functions,
// patterns, shadings, forms, images, graphics-state dictionaries,
// optional-content properties, fonts, font descriptors, CMaps) derives from
// Pdf_Resource and is shared through counted handles. The manager is the
// cache and factory of one file: a take operation returns the cached
// resource of a key, or builds, loads and caches it. The file creates the
// manager, tells it of every replaced object and destroys it when it closes.
//
// Cache primitives (construction, destruction, find, insert, remove, purge)
// live in res_mgr.cpp, which the file layer links; the take operations and
// their loaders live in the resources library (res_take.cpp and the loader
// hooks of res_hooks.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "objects/obj.h"

class Pdf_File;

// Which take operation a resource belongs to. A typed handle taken from an
// untyped one is null when the kinds differ; a cache slot holding another
// kind counts as a miss.
enum class Pdf_ResourceKind : uint8_t {
    Other = 0,  // plain resources of tests and probes
    ColorSpace,
    Function,
    Image,
    Shade,
    XObject,
    Pattern,
    ExtGState,
    Properties,
    Font,
    FontDescriptor,
    CMap,
};

// Base of every resource: a plain reference count, the resource's name (its
// key in a /Resources dictionary, set by the loaders) and its kind, which
// every subclass passes to this constructor.
class Pdf_Resource {
public:
    explicit Pdf_Resource(Pdf_ResourceKind k) : kind(k) {}
    virtual ~Pdf_Resource() = default;
    Pdf_Resource(const Pdf_Resource&) = delete;
    Pdf_Resource& operator=(const Pdf_Resource&) = delete;

    int32_t refCount = 0;  // handles holding this resource; a new one has 0
    std::string name;
    const Pdf_ResourceKind kind;
};

// One-pointer handle; null means "not available". Copying adds a reference,
// assigning takes the new reference before releasing the old one, and the
// last release deletes the resource.
class Pdf_ResourceR {
public:
    Pdf_ResourceR() noexcept = default;
    explicit Pdf_ResourceR(Pdf_Resource* r) noexcept : res_(r) { if (res_) ++res_->refCount; }
    Pdf_ResourceR(const Pdf_ResourceR& o) noexcept : res_(o.res_) { if (res_) ++res_->refCount; }
    Pdf_ResourceR(Pdf_ResourceR&& o) noexcept : res_(o.res_) { o.res_ = nullptr; }
    Pdf_ResourceR& operator=(const Pdf_ResourceR& o) noexcept
    {
        Pdf_Resource* r = o.res_;  // o may be this handle
        if (r) ++r->refCount;
        release();
        res_ = r;
        return *this;
    }
    Pdf_ResourceR& operator=(Pdf_ResourceR&& o) noexcept
    {
        if (this != &o) {
            release();
            res_ = o.res_;
            o.res_ = nullptr;
        }
        return *this;
    }
    ~Pdf_ResourceR() { release(); }

    Pdf_Resource* get() const { return res_; }
    Pdf_Resource* operator->() const { return res_; }
    explicit operator bool() const { return res_ != nullptr; }
    bool isNull() const { return res_ == nullptr; }
    // Releases the resource and leaves the handle null.
    void reset() noexcept { release(); }

    friend bool operator==(const Pdf_ResourceR& a, const Pdf_ResourceR& b) { return a.res_ == b.res_; }
    friend bool operator!=(const Pdf_ResourceR& a, const Pdf_ResourceR& b) { return a.res_ != b.res_; }

private:
    void release() noexcept
    {
        Pdf_Resource* r = res_;
        res_ = nullptr;
        if (r && --r->refCount <= 0) delete r;
    }
    Pdf_Resource* res_ = nullptr;
};

// A handle for one resource class T of kind K. Only the members that are
// used need T to be complete, so the handles of every class can be named
// before the class itself is defined.
template <class T, Pdf_ResourceKind K>
class Pdf_TypedResourceR : public Pdf_ResourceR {
public:
    static constexpr Pdf_ResourceKind resourceKind = K;

    Pdf_TypedResourceR() noexcept = default;
    // Takes a new holder on r (a new resource or one already held).
    explicit Pdf_TypedResourceR(T* r) noexcept : Pdf_ResourceR(r) {}
    // The downcast: the same resource, or null when its kind is not K.
    explicit Pdf_TypedResourceR(const Pdf_ResourceR& r) noexcept
        : Pdf_ResourceR(r && r->kind == K ? r : Pdf_ResourceR())
    {
    }

    T* get() const { return static_cast<T*>(Pdf_ResourceR::get()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
};

class Pdf_ColorSpace;
class Pdf_Function;
class Pdf_Image;
class Pdf_Shade;
class Pdf_XObject;
class Pdf_Pattern;
class Pdf_ExtGState;
class Pdf_Properties;
class Pdf_Font;
class Pdf_FontDescriptor;
class Pdf_CMap;

using Pdf_ColorSpaceR = Pdf_TypedResourceR<Pdf_ColorSpace, Pdf_ResourceKind::ColorSpace>;
using Pdf_FunctionR = Pdf_TypedResourceR<Pdf_Function, Pdf_ResourceKind::Function>;
using Pdf_ImageR = Pdf_TypedResourceR<Pdf_Image, Pdf_ResourceKind::Image>;
using Pdf_ShadeR = Pdf_TypedResourceR<Pdf_Shade, Pdf_ResourceKind::Shade>;
using Pdf_XObjectR = Pdf_TypedResourceR<Pdf_XObject, Pdf_ResourceKind::XObject>;
using Pdf_PatternR = Pdf_TypedResourceR<Pdf_Pattern, Pdf_ResourceKind::Pattern>;
using Pdf_ExtGStateR = Pdf_TypedResourceR<Pdf_ExtGState, Pdf_ResourceKind::ExtGState>;
using Pdf_PropertiesR = Pdf_TypedResourceR<Pdf_Properties, Pdf_ResourceKind::Properties>;
using Pdf_FontR = Pdf_TypedResourceR<Pdf_Font, Pdf_ResourceKind::Font>;
using Pdf_FontDescriptorR = Pdf_TypedResourceR<Pdf_FontDescriptor, Pdf_ResourceKind::FontDescriptor>;
using Pdf_CMapR = Pdf_TypedResourceR<Pdf_CMap, Pdf_ResourceKind::CMap>;

class Pdf_ResourceManager {
public:
    Pdf_ResourceManager() = default;  // four empty caches
    // Empties the Identity-CMap map, nulls every by-reference and by-name
    // value, then empties the maps. Resources still held elsewhere live on.
    ~Pdf_ResourceManager();
    Pdf_ResourceManager(const Pdf_ResourceManager&) = delete;
    Pdf_ResourceManager& operator=(const Pdf_ResourceManager&) = delete;

    // ---- cache primitives (res_mgr.cpp) ----
    // Key rule: a reference keys by (number, generation), a name by its text,
    // anything else (the empty handle included) by the object's identity; the
    // cache keeps a direct key object alive while its entry lives, so a later
    // object at the same address cannot meet a stale entry.
    Pdf_ResourceR findResource(Gf_ObjectR key) const;
    // The reference case alone; any other key throws PdfException "Type Invalid".
    Pdf_ResourceR findByRef(Gf_ObjectR key) const;
    // Stores resource in the key's slot, releasing a previous value.
    void insertResource(Gf_ObjectR key, Pdf_ResourceR resource);
    void insertByRef(Gf_ObjectR key, Pdf_ResourceR resource);
    // Erases the key's slot; a key without one changes nothing.
    void removeResource(Gf_ObjectR key);
    // One pass over the by-reference, Identity-CMap, by-object and by-name
    // maps: every entry whose resource only the cache holds is erased.
    void purgeUnused();

    // ---- take operations (res_take.cpp) ----
    // Each returns the cached resource of its key, or builds, loads and
    // caches it; failures give a null handle and leave nothing cached. A key
    // that is already being loaded (a resource that takes itself), or a take
    // nested deeper than PDF_MAX_NESTED_TAKES, fails the same way with a
    // warning.
    Pdf_ColorSpaceR takeColorSpace(Pdf_File* file, Gf_ObjectR object);
    Pdf_FontR takeFont(Pdf_File* file, Gf_ObjectR fontObject, bool flag);
    Pdf_FunctionR takeFunction(Pdf_File* file, Gf_ObjectR object, int inputs, int outputs);
    Pdf_ExtGStateR takeExtGState(Pdf_File* file, Gf_ObjectR object, const std::string& name);
    Pdf_PropertiesR takeProperties(Pdf_File* file, Gf_ObjectR object, const std::string& name);
    Pdf_ImageR takeImage(Pdf_File* file, Gf_RefR reference, const std::string& name);
    Pdf_XObjectR takeXObject(Pdf_File* file, Gf_RefR reference, const std::string& name);
    Pdf_PatternR takePattern(Pdf_File* file, Gf_RefR reference, const std::string& name);
    Pdf_ShadeR takeShade(Pdf_File* file, Gf_ObjectR object, const std::string& name);
    Pdf_FontDescriptorR takeFontDescriptor(Pdf_File* file, Gf_ObjectR object, const std::string& fontName,
                                           const char* collection, bool flag1, bool flag2);
    Pdf_CMapR takeEmbeddedCMap(Pdf_File* file, Gf_RefR reference);
    Pdf_CMapR takeSystemCMap(const std::string& name);
    Pdf_CMapR takeIdentityCMap(int vertical, int bytes);

    // ---- the loading set ----
    // Marks one key as being loaded for as long as the scope lives. A loader
    // that reads a sub-resource without a take (so the take's own check does
    // not see it) opens a scope for it; ok() is false, after a warning, when
    // the key is already being loaded or the nesting cap is reached.
    class LoadScope {
    public:
        LoadScope(Pdf_ResourceManager* manager, const Gf_ObjectR& key);
        LoadScope(Pdf_ResourceManager* manager, const std::string& nameKey);
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;
        bool ok() const { return ok_; }

    private:
        void enter(int map, int64_t a, const void* p, const std::string& s, const char* what);
        Pdf_ResourceManager* manager_;
        bool ok_ = false;
    };
    // Keys being loaded now, innermost last.
    size_t loadingDepth() const { return loading_.size(); }

    // Identity CMaps by (vertical, bytes per code).
    std::map<std::pair<int, int>, Pdf_ResourceR> identityCMaps;
    // Resources of indirect objects by (number, generation).
    std::map<std::pair<int, int>, Pdf_ResourceR> byRef;
    // Resources of direct objects by the object's address; the object is held
    // with its resource so that the address stays its own.
    std::map<const Gf_Object*, std::pair<Gf_ObjectR, Pdf_ResourceR>> byObject;
    // Resources by name (colour spaces by name, system CMaps).
    std::map<std::string, Pdf_ResourceR> byName;

private:
    struct LoadingKey {
        int map;  // 0 by reference, 1 by object, 2 by name
        int64_t a;
        const void* p;
        std::string s;
        bool operator==(const LoadingKey& o) const { return map == o.map && a == o.a && p == o.p && s == o.s; }
    };
    std::vector<LoadingKey> loading_;
};
