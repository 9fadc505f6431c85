// Storage of the display tree: the counted, shared records that nodes point
// to instead of holding copies (colours, line styles, path styles, text
// states), the packed elements of paths, the entry arrays of text runs and
// containers, and the per-tree store that the interpreter allocates nodes,
// entries and shared records from.
//
// A tree made by the interpreter keeps its nodes and their entries in the
// store's blocks and its colours and states once per distinct value;
// deleting the tree destroys the nodes in place and the store frees every
// block in one step. Nodes made with new (by the renderer, the tests, or
// before a store exists) keep working beside them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "resources/gstate.h"

// A counted handle to one immutable value shared by any number of nodes. The
// default handle holds a value of its own made by T's constructor. Reading
// goes through *, -> or the conversion to const T&; writing (edit, or
// assigning a T) changes the value in place while the handle is its only
// holder and copies it first otherwise, so other holders never see a change.
template <class T>
class Gf_Shared {
public:
    struct Record {
        T value;
        int refs;
    };

    Gf_Shared() : record_(new Record{T(), 1}) {}
    explicit Gf_Shared(const T& value) : record_(new Record{value, 1}) {}
    // Takes one more reference to an existing record.
    explicit Gf_Shared(Record* record) : record_(record) { ++record_->refs; }
    Gf_Shared(const Gf_Shared& other) : record_(other.record_) { ++record_->refs; }
    Gf_Shared& operator=(const Gf_Shared& other)
    {
        ++other.record_->refs;
        release();
        record_ = other.record_;
        return *this;
    }
    Gf_Shared& operator=(const T& value)
    {
        edit() = value;
        return *this;
    }
    ~Gf_Shared() { release(); }

    const T& operator*() const { return record_->value; }
    const T* operator->() const { return &record_->value; }
    operator const T&() const { return record_->value; }
    // The value for writing: unshared first when another handle holds it.
    T& edit()
    {
        if (record_->refs > 1) {
            Record* own = new Record{record_->value, 1};
            --record_->refs;
            record_ = own;
        }
        return record_->value;
    }
    // Whether two handles share one record.
    bool sameRecord(const Gf_Shared& other) const { return record_ == other.record_; }

private:
    void release()
    {
        if (--record_->refs == 0) delete record_;
    }
    Record* record_;
};

using Gf_SharedMaterial = Gf_Shared<Pdf_Material>;
using Gf_SharedStrokeState = Gf_Shared<Pdf_StrokeState>;
using Gf_SharedTextState = Gf_Shared<Pdf_TextState>;

// What a path is painted with: its line style and both colours, held by a
// path node through one handle. A store keeps one record per distinct
// triple of its own records.
struct Gf_PathStyle {
    Gf_SharedStrokeState line;
    Gf_SharedMaterial stroke;
    Gf_SharedMaterial fill;
};
using Gf_SharedPathStyle = Gf_Shared<Gf_PathStyle>;

struct Gf_PathElement {
    enum Command { PathMoveTo = 1, PathLineTo = 2, PathCurveTo = 3, PathClose = 79 };
    double x;
    double y;
    int command;
};

class Gf_NodeStore;

// Room in a store for a settled array (defined with the store below).
void* gf_NodeStoreAllocate(Gf_NodeStore* store, size_t bytes, size_t alignment);

// The entries of one node (a text run's glyphs, a container's children),
// contiguous. While the node is built they live in a growing block of their
// own; a store can take them into its blocks at their exact size (settle),
// after which the array no longer owns them. Entries may be changed in place
// either way; growing a settled array copies it into a block of its own.
template <class T>
class Gf_NodeArray {
    static_assert(std::is_trivially_copyable<T>::value, "entries are moved as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    Gf_NodeArray() = default;
    Gf_NodeArray(const Gf_NodeArray&) = delete;
    Gf_NodeArray& operator=(const Gf_NodeArray&) = delete;
    ~Gf_NodeArray()
    {
        if (capacity_) std::free(data_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void push_back(const T& e)
    {
        if (size_ >= capacity_) grow(size_t(size_) + 1);  // a settled array has capacity 0
        data_[size_++] = e;
    }
    void reserve(size_t n)
    {
        if (n > capacity_) grow(n);
    }
    void clear()
    {
        if (capacity_) std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    // Moves the entries into the store's blocks (exact size) and frees the
    // array's own block; nothing happens without a store or when already
    // settled.
    void settle(Gf_NodeStore* store)
    {
        if (!store || !capacity_) return;
        if (size_ == 0) {
            clear();
            return;
        }
        void* block = gf_NodeStoreAllocate(store, size_ * sizeof(T), alignof(T));
        std::memcpy(block, data_, size_ * sizeof(T));
        std::free(data_);
        data_ = static_cast<T*>(block);
        capacity_ = 0;
    }

private:
    void grow(size_t least)
    {
        // Counts are 32 bits: 2^32 entries would take tens of gigabytes.
        const size_t most = UINT32_MAX;
        if (least > most) throw std::bad_alloc();
        size_t n = std::min(std::max<size_t>({least, size_t(size_) * 2, 4}), most);
        void* block = capacity_ ? std::realloc(data_, n * sizeof(T)) : std::malloc(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        if (!capacity_ && size_) std::memcpy(block, data_, size_ * sizeof(T));  // out of the store
        data_ = static_cast<T*>(block);
        capacity_ = uint32_t(n);
    }

    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;  // 0 while the entries are not the array's own
};

// The elements of one path. While the path is built they are plain
// Gf_PathElement entries in a growing block of their own; settling packs
// them into the store's blocks, where an element takes a tag byte and its
// coordinates as float where the float holds the double exactly and as
// double otherwise, and a rectangle (move, three lines and a close, as re
// makes it) takes one tag with x, y, width and height, its corners summed
// again on reading. Reading gives back the same doubles, bit for bit.
// Reading is sequential (begin/end yield Gf_PathElement values); flat()
// gives the contiguous form the scan converter reads. Appending to packed
// elements unpacks them into a block of their own first.
class Gf_PathElements {
public:
    class const_iterator {
    public:
        using value_type = Gf_PathElement;
        using difference_type = std::ptrdiff_t;
        using pointer = const Gf_PathElement*;
        using reference = const Gf_PathElement&;
        using iterator_category = std::input_iterator_tag;

        const Gf_PathElement& operator*() const { return current_; }
        const Gf_PathElement* operator->() const { return &current_; }
        const_iterator& operator++()
        {
            if (--left_) load();
            return *this;
        }
        bool operator==(const const_iterator& o) const { return left_ == o.left_; }
        bool operator!=(const const_iterator& o) const { return left_ != o.left_; }

    private:
        friend class Gf_PathElements;
        const_iterator(const Gf_PathElements* owner, size_t left);
        void load();

        const Gf_PathElement* plain_ = nullptr;  // unpacked entries, or null
        const unsigned char* next_ = nullptr;     // the next packed record
        size_t left_ = 0;                         // elements from the current one on
        Gf_PathElement current_{0, 0, 0};
        Gf_PathElement record_[5];  // the elements of the last packed record
        int have_ = 0, used_ = 0;   // how many it holds, how many were read
    };

    Gf_PathElements() : capacity_(0), packed_(0) {}
    Gf_PathElements(const Gf_PathElements&) = delete;
    Gf_PathElements& operator=(const Gf_PathElements&) = delete;
    ~Gf_PathElements()
    {
        if (capacity_) std::free(data_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool packed() const { return packed_; }
    const_iterator begin() const { return const_iterator(this, size_); }
    const_iterator end() const { return const_iterator(nullptr, 0); }
    // Calls f(const Gf_PathElement&) for each element in order: the fastest
    // way through packed elements.
    template <class F>
    void forEach(F&& f) const;
    // The last element (the path must not be empty); walks packed elements.
    Gf_PathElement back() const;
    // The unpacked entries while the path is built, null once packed.
    const Gf_PathElement* building() const { return packed_ ? nullptr : static_cast<const Gf_PathElement*>(data_); }
    // All elements contiguous: the entries themselves, or unpacked into scratch.
    const Gf_PathElement* flat(std::vector<Gf_PathElement>& scratch) const;

    void push_back(const Gf_PathElement& e)
    {
        if (packed_ || size_ >= capacity_) grow(size_t(size_) + 1);
        static_cast<Gf_PathElement*>(data_)[size_++] = e;
    }
    void reserve(size_t n)
    {
        if (packed_ || n > capacity_) grow(n);
    }
    void clear();

    // Packs the elements into the store's blocks and frees the entries'
    // own block; nothing happens without a store or when already packed.
    void settle(Gf_NodeStore* store);

    // What a packed record holds (the tag byte's low three bits).
    enum PackKind : unsigned char { PackMove, PackLine, PackCurve, PackClose, PackRect, PackOther };

private:
    void grow(size_t least);
    // Calls emit with the element or elements of the packed record at p;
    // returns the next record.
    template <class F>
    static const unsigned char* unpackRecord(const unsigned char* p, F&& emit);
    // Number i of a record with this tag at p, as float or double; p moves on.
    static double takeNumber(const unsigned char*& p, unsigned char tag, int i)
    {
        if (tag & (8 << i)) {
            double d;
            std::memcpy(&d, p, 8);
            p += 8;
            return d;
        }
        float f;
        std::memcpy(&f, p, 4);
        p += 4;
        return f;
    }

    void* data_ = nullptr;   // Gf_PathElement entries, or the packed records
    uint32_t size_ = 0;      // elements
    uint32_t capacity_ : 31; // entries room of an own block; 0 otherwise
    uint32_t packed_ : 1;
};

static_assert(Gf_PathElements::PackMove + 1 == Gf_PathElement::PathMoveTo &&
                  Gf_PathElements::PackLine + 1 == Gf_PathElement::PathLineTo &&
                  Gf_PathElements::PackCurve + 1 == Gf_PathElement::PathCurveTo,
              "a packed move, line or curve record's kind is its command less one");

inline Gf_PathElements::const_iterator::const_iterator(const Gf_PathElements* owner, size_t left) : left_(left)
{
    if (!owner || !left) return;
    if (owner->packed_)
        next_ = static_cast<const unsigned char*>(owner->data_);
    else
        plain_ = static_cast<const Gf_PathElement*>(owner->data_);
    load();
}

template <class F>
const unsigned char* Gf_PathElements::unpackRecord(const unsigned char* p, F&& emit)
{
    const unsigned char tag = *p++;
    switch (tag & 7) {
    case PackMove:
    case PackLine:
    case PackCurve: {
        const double x = takeNumber(p, tag, 0);
        const double y = takeNumber(p, tag, 1);
        emit(Gf_PathElement{x, y, (tag & 7) + 1});  // PathMoveTo, PathLineTo, PathCurveTo
        break;
    }
    case PackClose: emit(Gf_PathElement{0, 0, Gf_PathElement::PathClose}); break;
    case PackRect: {
        const double x = takeNumber(p, tag, 0);
        const double y = takeNumber(p, tag, 1);
        const double right = x + takeNumber(p, tag, 2);
        const double top = y + takeNumber(p, tag, 3);
        emit(Gf_PathElement{x, y, Gf_PathElement::PathMoveTo});
        emit(Gf_PathElement{right, y, Gf_PathElement::PathLineTo});
        emit(Gf_PathElement{right, top, Gf_PathElement::PathLineTo});
        emit(Gf_PathElement{x, top, Gf_PathElement::PathLineTo});
        emit(Gf_PathElement{0, 0, Gf_PathElement::PathClose});
        break;
    }
    default: {
        int command;
        std::memcpy(&command, p, 4);
        p += 4;
        const double x = takeNumber(p, tag, 0);
        const double y = takeNumber(p, tag, 1);
        emit(Gf_PathElement{x, y, command});
        break;
    }
    }
    return p;
}

template <class F>
void Gf_PathElements::forEach(F&& f) const
{
    if (!packed_) {
        const auto* e = static_cast<const Gf_PathElement*>(data_);
        for (uint32_t i = 0; i < size_; ++i) f(e[i]);
        return;
    }
    const auto* p = static_cast<const unsigned char*>(data_);
    size_t left = size_;
    while (left) p = unpackRecord(p, [&](const Gf_PathElement& e) {
        f(e);
        --left;
    });
}

// The element the iterator stands on: the next entry, or the next element
// of the packed record read last, or of the record after it.
inline void Gf_PathElements::const_iterator::load()
{
    if (plain_) {
        current_ = *plain_++;
        return;
    }
    if (used_ == have_) {
        have_ = used_ = 0;
        next_ = unpackRecord(next_, [this](const Gf_PathElement& e) { record_[have_++] = e; });
    }
    current_ = record_[used_++];
}

// The per-tree store: node objects and entry arrays from large blocks, and
// one shared record per distinct colour, line style and text state. Everything goes in
// one step with the store; the tree's nodes must be destroyed first
// (gf_DestroyDisplayNode does it for pooled and allocated nodes alike).
class Gf_NodeStore {
public:
    Gf_NodeStore();
    Gf_NodeStore(const Gf_NodeStore&) = delete;
    Gf_NodeStore& operator=(const Gf_NodeStore&) = delete;
    ~Gf_NodeStore();

    // A node of class T built in the store's blocks; the node is marked as
    // pooled, so deleting its tree destroys it without freeing it.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        T* node = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        node->pooled = true;
        return node;
    }

    // Uninitialised room for bytes bytes at the given alignment (at most 16).
    void* allocate(size_t bytes, size_t alignment);

    // The shared record equal to value, made on first use.
    Gf_SharedMaterial material(const Pdf_Material& value);
    Gf_SharedStrokeState strokeState(const Pdf_StrokeState& value);
    Gf_SharedTextState textState(const Pdf_TextState& value);
    // The record holding these three records (compared by record, not value).
    Gf_SharedPathStyle pathStyle(const Gf_SharedStrokeState& line, const Gf_SharedMaterial& stroke,
                                 const Gf_SharedMaterial& fill);
    // The records of the default constructors.
    const Gf_SharedMaterial& defaultMaterial() const { return defaultMaterial_; }
    const Gf_SharedStrokeState& defaultStrokeState() const { return defaultStrokeState_; }
    const Gf_SharedTextState& defaultTextState() const { return defaultTextState_; }

    // Bytes taken from the system for blocks (a measure for tests and tools).
    size_t blockBytes() const { return blockBytes_; }
    // Distinct colours and line styles recorded so far.
    size_t materialCount() const { return materials_.count; }
    size_t strokeStateCount() const { return strokeStates_.count; }

private:
    template <class T>
    struct Interned {
        // Records by hash; the two most recently found answer first.
        std::unordered_map<uint64_t, std::vector<Gf_Shared<T>>> byHash;
        std::vector<Gf_Shared<T>> recent;
        size_t count = 0;
    };
    template <class T>
    Gf_Shared<T> intern(Interned<T>& table, const T& value);

    struct Block {
        void* start;
        size_t bytes;  // as asked of gf_AllocLarge
    };
    std::vector<Block> blocks_;
    unsigned char* cursor_ = nullptr;
    size_t left_ = 0;
    size_t nextBlock_;
    size_t blockBytes_ = 0;
    Gf_SharedMaterial defaultMaterial_;
    Gf_SharedStrokeState defaultStrokeState_;
    Gf_SharedTextState defaultTextState_;
    Interned<Pdf_Material> materials_;
    Interned<Pdf_StrokeState> strokeStates_;
    Interned<Pdf_TextState> textStates_;
    Interned<Gf_PathStyle> pathStyles_;
};

// Whether two records hold the same value, bit for bit in the numbers and
// the same resources by identity.
bool gf_SameMaterial(const Pdf_Material& a, const Pdf_Material& b);
bool gf_SameStrokeState(const Pdf_StrokeState& a, const Pdf_StrokeState& b);
bool gf_SameTextState(const Pdf_TextState& a, const Pdf_TextState& b);

// The hashes the store files records under. They mix a record's values
// alone, never the addresses of the resources it holds, so equal records
// hash alike and a record files in the same bucket wherever the heap puts
// its resources.
uint64_t gf_MaterialHash(const Pdf_Material& m);
uint64_t gf_TextStateHash(const Pdf_TextState& t);
uint64_t gf_PathStyleHash(const Gf_PathStyle& s);
