// The resource cache of one Pdf_File, and the counted resource base with its
// handle. The file creates the manager with itself, tells it of every
// replaced object and destroys it when it closes; the loaders of fonts,
// colour spaces, images and forms fill it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "objects/obj.h"

// Base of every resource: a plain reference count and the resource's name
// (its key in a /Resources dictionary, set by the loaders).
class Pdf_Resource {
public:
    Pdf_Resource() = default;
    virtual ~Pdf_Resource() = default;
    Pdf_Resource(const Pdf_Resource&) = delete;
    Pdf_Resource& operator=(const Pdf_Resource&) = delete;

    int32_t refCount = 0;  // a new resource starts at 0
    std::string name;
};

// One-pointer handle; null means "not available". The last release deletes.
class Pdf_ResourceR {
public:
    Pdf_ResourceR() noexcept = default;
    explicit Pdf_ResourceR(Pdf_Resource* r) noexcept : res_(r) { if (res_) ++res_->refCount; }
    Pdf_ResourceR(const Pdf_ResourceR& o) noexcept : res_(o.res_) { if (res_) ++res_->refCount; }
    Pdf_ResourceR(Pdf_ResourceR&& o) noexcept : res_(o.res_) { o.res_ = nullptr; }
    Pdf_ResourceR& operator=(const Pdf_ResourceR& o) noexcept
    {
        if (this != &o) {
            if (o.res_) ++o.res_->refCount;
            release();
            res_ = o.res_;
        }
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

private:
    void release() noexcept
    {
        if (res_ && --res_->refCount <= 0) delete res_;
        res_ = nullptr;
    }
    Pdf_Resource* res_ = nullptr;
};

class Pdf_ResourceManager {
public:
    Pdf_ResourceManager() = default;  // four empty caches
    // Releases every cached resource.
    ~Pdf_ResourceManager();
    Pdf_ResourceManager(const Pdf_ResourceManager&) = delete;
    Pdf_ResourceManager& operator=(const Pdf_ResourceManager&) = delete;

    // Erases the entry of key: a reference by its number and generation, a
    // name by its text, any other object by its address. Unknown keys change
    // nothing.
    void removeResource(Gf_ObjectR key);
    // Drops every entry whose resource only the cache holds.
    void purgeUnused();

    // Identity CMaps by (vertical, bytes per code).
    std::map<std::pair<int, int>, Pdf_ResourceR> identityCMaps;
    // Resources of indirect objects by (number, generation).
    std::map<std::pair<int, int>, Pdf_ResourceR> byRef;
    // Resources of direct objects by the object's address; the object is held
    // with its resource so that the address stays its own.
    std::map<const Gf_Object*, std::pair<Gf_ObjectR, Pdf_ResourceR>> byObject;
    // Resources by name.
    std::map<std::string, Pdf_ResourceR> byName;
};
