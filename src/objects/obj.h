// PDF values (null, boolean, number, string, name, array, dictionary,
// indirect reference) and the reference-counted handles every part of the
// engine passes them around with.
//
// A value is shared, never copied: each handle that holds it adds one to its
// count and the last one to let go deletes it. An empty handle stands for
// "no object" (a missing key, an index past the end); it is not a Gf_Null.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "base/ustring.h"

class Pdf_File;

enum Gf_ObjectType : uint8_t {
    OBJ_NULL = 0,
    OBJ_BOOL = 1,
    OBJ_NUMERIC = 2,
    OBJ_STRING = 3,
    OBJ_NAME = 4,
    OBJ_ARRAY = 5,
    OBJ_DICT = 6,
    OBJ_REF = 7,
};

class Gf_ObjectR;
class Gf_NullR;
class Gf_BoolR;
class Gf_NumericR;
class Gf_StringR;
class Gf_NameR;
class Gf_ArrayR;
class Gf_DictR;
class Gf_RefR;

// Base of the eight value classes.
class Gf_Object {
public:
    virtual ~Gf_Object() = default;
    Gf_Object(const Gf_Object&) = delete;
    Gf_Object& operator=(const Gf_Object&) = delete;

    uint32_t refCount = 0;  // handles holding this object
    const Gf_ObjectType type;

protected:
    explicit Gf_Object(Gf_ObjectType t) : type(t) {}
};

// The untyped handle: one pointer, or null for the empty handle.
class Gf_ObjectR {
public:
    Gf_ObjectR() noexcept : obj_(nullptr) {}
    // Takes a new holder on obj (which may have count 0, i.e. be new).
    explicit Gf_ObjectR(Gf_Object* obj) noexcept : obj_(obj) { if (obj_) ++obj_->refCount; }
    Gf_ObjectR(const Gf_ObjectR& other) noexcept : obj_(other.obj_) { if (obj_) ++obj_->refCount; }
    Gf_ObjectR(Gf_ObjectR&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    Gf_ObjectR& operator=(const Gf_ObjectR& other) noexcept;
    Gf_ObjectR& operator=(Gf_ObjectR&& other) noexcept;
    ~Gf_ObjectR() { release(); }

    // False for the empty handle and for a reference to object 0.
    explicit operator bool() const;
    // The held object's tag; only asked of a non-empty handle (OBJ_NULL when empty).
    Gf_ObjectType getType() const;
    bool isEmpty() const { return obj_ == nullptr; }
    // The held object (null when empty); the handle keeps it alive.
    Gf_Object* get() const { return obj_; }
    // True when both handles hold the same object (or both are empty).
    bool isSame(const Gf_ObjectR& other) const { return obj_ == other.obj_; }

    // Casts that test the class: an empty typed handle when the class differs.
    Gf_NameR asName() const;
    Gf_StringR asString() const;
    Gf_NumericR asNumeric() const;
    Gf_BoolR asBool() const;
    Gf_RefR asRef() const;
    Gf_DictR asDict() const;
    Gf_ArrayR asArray() const;

    // A number's value (reals rounded and integers beyond the int range
    // saturated as Gf_NumericR::toInt); anything else logs "Wrong toInt()
    // call for null object." and gives 0.
    int toInt() const;
    // A number's value as a double; anything else gives 0.0 silently.
    double toReal() const;

protected:
    void release() noexcept;
    // Throws PdfException "Type Invalid" unless a t is held.
    void checkType(Gf_ObjectType t) const;

    Gf_Object* obj_;
};

// False for the empty handle and a reference to object 0, a boolean's value,
// anything else throws PdfException "Type Invalid".
bool gf_ToBool(Gf_ObjectR obj);

// ---- value classes ----

class Gf_Null : public Gf_Object {
public:
    Gf_Null() : Gf_Object(OBJ_NULL) {}
};

class Gf_Bool : public Gf_Object {
public:
    explicit Gf_Bool(bool v) : Gf_Object(OBJ_BOOL), value(v) {}
    bool value;
};

class Gf_Numeric : public Gf_Object {
public:
    explicit Gf_Numeric(int64_t v) : Gf_Object(OBJ_NUMERIC), isReal(false), intValue(v) {}
    explicit Gf_Numeric(double v) : Gf_Object(OBJ_NUMERIC), isReal(true), realValue(v) {}
    bool isReal;
    union {
        int64_t intValue;  // an integer keeps every digit the file wrote
        double realValue;
    };
};

class Gf_String : public Gf_Object {
public:
    Gf_String(const char* data, int length);
    // length() bytes, always followed by one zero byte that is not part of them.
    int length() const { return static_cast<int>(bytes.size()); }
    std::string bytes;
};

class Gf_Name : public Gf_Object {
public:
    explicit Gf_Name(std::string t) : Gf_Object(OBJ_NAME), text(std::move(t)) {}
    std::string text;  // without the slash, escapes decoded
};

class Gf_Array : public Gf_Object {
public:
    explicit Gf_Array(unsigned capacity = 0);
    // Appends.
    void pushItem(Gf_ObjectR value);
    // Puts value before the item at index; past the end it appends.
    void insertItem(unsigned index, Gf_ObjectR value);
    std::vector<Gf_ObjectR> items;
};

class Gf_Dict : public Gf_Object {
public:
    // Keys sort by unsigned byte comparison, a prefix first.
    using Entries = std::map<std::string, Gf_ObjectR>;

    Gf_Dict() : Gf_Object(OBJ_DICT) {}
    // Inserts or replaces (the old value is released).
    void putItem(const std::string& key, Gf_ObjectR value);
    // A name key stores under its text, a string key under its bytes up to the
    // first zero; any other key throws PdfException "typecheck in Dict::PutItem".
    void putItem(Gf_ObjectR key, Gf_ObjectR value);
    Gf_ObjectR getItem(const std::string& key) const;
    // A name or string key as above; any other key gives an empty handle.
    Gf_ObjectR getItem(Gf_ObjectR key) const;
    // The value under key unless that is absent or a reference to object 0,
    // then the value under altKey.
    Gf_ObjectR getItem(const std::string& key, const std::string& altKey) const;
    void removeItem(const std::string& key);
    // A new name holding the index-th key, or empty past the end.
    Gf_NameR getKeyAt(unsigned index) const;
    Entries entries;
};

class Gf_Ref : public Gf_Object {
public:
    Gf_Ref(int n, int g) : Gf_Object(OBJ_REF), num(n), gen(g) {}
    int32_t num;
    int32_t gen;
};

// ---- typed handles ----
// Same layout as Gf_ObjectR; they convert to it by slicing (count + 1 on copy).
// Every accessor checks the held class and throws PdfException "Type Invalid"
// on an empty handle or another class unless noted.

class Gf_NullR : public Gf_ObjectR {
public:
    Gf_NullR();  // a new Gf_Null (not an empty handle)
};

class Gf_BoolR : public Gf_ObjectR {
public:
    Gf_BoolR() = default;  // empty
    explicit Gf_BoolR(bool value);
    bool toBool() const;

private:
    friend class Gf_ObjectR;
    struct Adopt {};
    Gf_BoolR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
};

class Gf_NumericR : public Gf_ObjectR {
public:
    Gf_NumericR() = default;  // empty
    explicit Gf_NumericR(int value);
    // An integer of the whole 64-bit range (a file's integers keep their value).
    explicit Gf_NumericR(int64_t value);
    explicit Gf_NumericR(double value);
    bool isReal() const;
    // An integer unchanged, saturated to the int range; a real v as v + 0.5
    // truncated toward zero, saturated likewise (NaN gives 0). An empty
    // handle logs "Wrong toInt() call for null object." and gives 0.
    int toInt() const;

private:
    friend class Gf_ObjectR;
    struct Adopt {};
    Gf_NumericR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
};

class Gf_StringR : public Gf_ObjectR {
public:
    Gf_StringR() = default;  // empty
    Gf_StringR(const char* data, int length);
    explicit Gf_StringR(const std::string& bytes);
    // A PDF text string: plain bytes when every unit is below 0x80 (up to a
    // zero unit), else FE FF and UTF-16BE.
    explicit Gf_StringR(const UString& text);

    // The bytes, followed by one zero byte that is not part of them.
    unsigned char* getData() const;
    int getLength() const;
    // The bytes as a std::string (convenience for byte-level users).
    std::string getBytes() const;
    // Text of a PDF text string (UTF-16BE/LE with BOM, else PDFDocEncoding);
    // an empty handle gives empty text.
    UString toUString() const;
    // Replaces the bytes in place (seen by every holder).
    void setData(const unsigned char* data, int length);

private:
    friend class Gf_ObjectR;
    struct Adopt {};
    Gf_StringR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
};

class Gf_NameR : public Gf_ObjectR {
public:
    Gf_NameR() = default;  // empty
    explicit Gf_NameR(const char* text);
    explicit Gf_NameR(const std::string& text);
    // The text without the slash, valid while the object lives.
    const char* toName() const;

private:
    friend class Gf_ObjectR;
    friend class Gf_Dict;
    struct Adopt {};
    Gf_NameR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
};

class Gf_RefR : public Gf_ObjectR {
public:
    Gf_RefR() = default;  // empty
    Gf_RefR(int num, int gen);
    int getNum() const;
    int getGen() const;

private:
    friend class Gf_ObjectR;
    struct Adopt {};
    Gf_RefR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
};

class Gf_ArrayR : public Gf_ObjectR {
public:
    Gf_ArrayR() = default;  // empty
    // A new empty array with room for capacity items.
    explicit Gf_ArrayR(int capacity);
    explicit Gf_ArrayR(Gf_ObjectR item);
    Gf_ArrayR(Gf_ObjectR first, Gf_ObjectR second);
    // Four reals (a rectangle).
    Gf_ArrayR(double x0, double y0, double x1, double y1);

    // The item, or an empty handle past the end.
    Gf_ObjectR getItem(unsigned index) const;
    // index >= size throws PdfException "RangeCheck in arrayput: %d > %d".
    void putItem(unsigned index, Gf_ObjectR value);
    void pushItem(Gf_ObjectR value);
    void pushInt(int value);
    void pushReal(double value);
    void pushRect(double x0, double y0, double x1, double y1);
    void pushMatrix(const Gf_Matrix& m);
    void insertItem(unsigned index, Gf_ObjectR value);
    // Removes the item at index (an index past the end is ignored).
    void removeItem(unsigned index);
    int size() const;
    // Direct access to the items (for whole-array walks).
    const std::vector<Gf_ObjectR>& items() const;

private:
    friend class Gf_ObjectR;
    struct Adopt {};
    Gf_ArrayR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
    Gf_Array* array() const;
};

class Gf_DictR : public Gf_ObjectR {
public:
    Gf_DictR() = default;  // empty
    // The empty handle, or a new empty dictionary when create is true.
    explicit Gf_DictR(bool create);
    Gf_DictR(const std::string& key, Gf_ObjectR value);

    Gf_ObjectR getItem(const std::string& key) const;
    Gf_ObjectR getItem(Gf_ObjectR key) const;
    Gf_ObjectR getItem(const std::string& key, const std::string& altKey) const;
    // Present and not a reference to object 0.
    bool hasItem(const std::string& key) const;
    void putItem(const std::string& key, Gf_ObjectR value);
    void putItem(Gf_ObjectR key, Gf_ObjectR value);
    void putInt(const std::string& key, int value);
    void putReal(const std::string& key, double value);
    void putBool(const std::string& key, bool value);
    void putName(const std::string& key, const std::string& name);
    void removeItem(const std::string& key);
    int size() const;
    // Value / key of the index-th entry in key order; empty past the end.
    Gf_ObjectR getValueAt(unsigned index) const;
    Gf_NameR getKeyAt(unsigned index) const;
    // Direct access to the sorted entries (for whole-dictionary walks).
    const Gf_Dict::Entries& entries() const;

    // Defined by the file layer: the value under key passed through
    // Pdf_File::resolve (one level).
    Gf_ObjectR getResolved(Pdf_File* file, const std::string& key) const;
    // getResolved taken as a dictionary; empty when missing or no dictionary.
    Gf_DictR getResolvedDict(Pdf_File* file, const std::string& key) const;

private:
    friend class Gf_ObjectR;
    struct Adopt {};
    Gf_DictR(Adopt, Gf_Object* o) : Gf_ObjectR(o) {}
    Gf_Dict* dict() const;
};

// PDFDocEncoding mapped to UTF-16 (0 for the undefined bytes 0x7F, 0x9F, 0xAD).
extern const uint16_t pdfDocEncodingTable[256];
