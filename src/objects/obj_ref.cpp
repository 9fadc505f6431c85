// Handles, scalar values, strings and names.
#include <climits>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "objects/obj.h"

namespace {
const char* kTypeInvalid = "Type Invalid";

[[noreturn]] void throwTypeInvalid() { throw PdfException(std::string(kTypeInvalid)); }

// A real rounded as v + 0.5 truncated toward zero, saturated to the int range.
int roundReal(double v)
{
    if (std::isnan(v)) return 0;
    double r = std::trunc(v + 0.5);
    if (r >= 2147483647.0) return INT_MAX;
    if (r <= -2147483648.0) return INT_MIN;
    return static_cast<int>(r);
}

void warnNullToInt() { gf_LogWarning("Wrong toInt() call for null object."); }
} // namespace

// ---- Gf_ObjectR ----

void Gf_ObjectR::release() noexcept
{
    Gf_Object* o = obj_;
    obj_ = nullptr;
    if (o && --o->refCount == 0) delete o;
}

Gf_ObjectR& Gf_ObjectR::operator=(const Gf_ObjectR& other) noexcept
{
    if (this == &other) return *this;
    Gf_Object* o = other.obj_;
    if (o) ++o->refCount;
    release();
    obj_ = o;
    return *this;
}

Gf_ObjectR& Gf_ObjectR::operator=(Gf_ObjectR&& other) noexcept
{
    if (this == &other) return *this;
    Gf_Object* o = other.obj_;
    other.obj_ = nullptr;
    release();
    obj_ = o;
    return *this;
}

Gf_ObjectR::operator bool() const
{
    if (!obj_) return false;
    if (obj_->type == OBJ_REF) return static_cast<Gf_Ref*>(obj_)->num != 0;
    return true;
}

Gf_ObjectType Gf_ObjectR::getType() const { return obj_ ? obj_->type : OBJ_NULL; }

void Gf_ObjectR::checkType(Gf_ObjectType t) const
{
    if (!obj_ || obj_->type != t) throwTypeInvalid();
}

#define GF_CAST(method, Handle, tag)                                       \
    Handle Gf_ObjectR::method() const                                      \
    {                                                                      \
        if (obj_ && obj_->type == (tag)) return Handle(Handle::Adopt{}, obj_); \
        return Handle();                                                   \
    }

GF_CAST(asName, Gf_NameR, OBJ_NAME)
GF_CAST(asString, Gf_StringR, OBJ_STRING)
GF_CAST(asNumeric, Gf_NumericR, OBJ_NUMERIC)
GF_CAST(asBool, Gf_BoolR, OBJ_BOOL)
GF_CAST(asRef, Gf_RefR, OBJ_REF)
GF_CAST(asDict, Gf_DictR, OBJ_DICT)
GF_CAST(asArray, Gf_ArrayR, OBJ_ARRAY)
#undef GF_CAST

int Gf_ObjectR::toInt() const
{
    if (obj_ && obj_->type == OBJ_NUMERIC) {
        auto* n = static_cast<Gf_Numeric*>(obj_);
        if (n->isReal) return roundReal(n->realValue);
        return n->intValue > INT_MAX ? INT_MAX : n->intValue < INT_MIN ? INT_MIN : static_cast<int>(n->intValue);
    }
    warnNullToInt();
    return 0;
}

double Gf_ObjectR::toReal() const
{
    if (obj_ && obj_->type == OBJ_NUMERIC) {
        auto* n = static_cast<Gf_Numeric*>(obj_);
        return n->isReal ? n->realValue : static_cast<double>(n->intValue);
    }
    return 0.0;
}

bool gf_ToBool(Gf_ObjectR obj)
{
    Gf_Object* o = obj.get();
    if (!o) return false;
    if (o->type == OBJ_REF && static_cast<Gf_Ref*>(o)->num == 0) return false;
    if (o->type == OBJ_BOOL) return static_cast<Gf_Bool*>(o)->value;
    throwTypeInvalid();
}

// ---- scalar handles ----

Gf_NullR::Gf_NullR() : Gf_ObjectR(new Gf_Null()) {}

Gf_BoolR::Gf_BoolR(bool value) : Gf_ObjectR(new Gf_Bool(value)) {}

bool Gf_BoolR::toBool() const
{
    checkType(OBJ_BOOL);
    return static_cast<Gf_Bool*>(obj_)->value;
}

Gf_NumericR::Gf_NumericR(int value) : Gf_ObjectR(new Gf_Numeric(static_cast<int64_t>(value))) {}

Gf_NumericR::Gf_NumericR(int64_t value) : Gf_ObjectR(new Gf_Numeric(value)) {}

Gf_NumericR::Gf_NumericR(double value) : Gf_ObjectR(new Gf_Numeric(value)) {}

bool Gf_NumericR::isReal() const
{
    checkType(OBJ_NUMERIC);
    return static_cast<Gf_Numeric*>(obj_)->isReal;
}

int Gf_NumericR::toInt() const
{
    if (!obj_) {
        warnNullToInt();
        return 0;
    }
    return Gf_ObjectR::toInt();
}

Gf_RefR::Gf_RefR(int num, int gen) : Gf_ObjectR(new Gf_Ref(num, gen)) {}

int Gf_RefR::getNum() const
{
    checkType(OBJ_REF);
    return static_cast<Gf_Ref*>(obj_)->num;
}

int Gf_RefR::getGen() const
{
    checkType(OBJ_REF);
    return static_cast<Gf_Ref*>(obj_)->gen;
}

// ---- names ----

Gf_NameR::Gf_NameR(const char* text) : Gf_ObjectR(new Gf_Name(text ? text : "")) {}

Gf_NameR::Gf_NameR(const std::string& text) : Gf_ObjectR(new Gf_Name(text)) {}

const char* Gf_NameR::toName() const
{
    checkType(OBJ_NAME);
    return static_cast<Gf_Name*>(obj_)->text.c_str();
}

// ---- strings ----

Gf_String::Gf_String(const char* data, int length) : Gf_Object(OBJ_STRING)
{
    if (data && length > 0) bytes.assign(data, static_cast<std::size_t>(length));
}

Gf_StringR::Gf_StringR(const char* data, int length) : Gf_ObjectR(new Gf_String(data, length)) {}

Gf_StringR::Gf_StringR(const std::string& bytes)
    : Gf_ObjectR(new Gf_String(bytes.data(), static_cast<int>(bytes.size())))
{
}

namespace {
std::string textStringBytes(const UString& text)
{
    std::string out;
    if (text.empty()) return out;
    bool ascii = true;
    for (char16_t u : text)
        if (u >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (char16_t u : text) {
            if (u == 0) break;
            out.push_back(static_cast<char>(u));
        }
        return out;
    }
    out.reserve(2 + text.size() * 2);
    out.push_back(static_cast<char>(0xFE));
    out.push_back(static_cast<char>(0xFF));
    for (char16_t u : text) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
}
} // namespace

Gf_StringR::Gf_StringR(const UString& text) : Gf_StringR(textStringBytes(text)) {}

unsigned char* Gf_StringR::getData() const
{
    checkType(OBJ_STRING);
    return reinterpret_cast<unsigned char*>(&static_cast<Gf_String*>(obj_)->bytes[0]);
}

int Gf_StringR::getLength() const
{
    checkType(OBJ_STRING);
    return static_cast<Gf_String*>(obj_)->length();
}

std::string Gf_StringR::getBytes() const
{
    checkType(OBJ_STRING);
    return static_cast<Gf_String*>(obj_)->bytes;
}

void Gf_StringR::setData(const unsigned char* data, int length)
{
    checkType(OBJ_STRING);
    auto& b = static_cast<Gf_String*>(obj_)->bytes;
    if (data && length > 0)
        b.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    else
        b.clear();
}

UString Gf_StringR::toUString() const
{
    UString out;
    if (!obj_) return out;
    checkType(OBJ_STRING);
    const std::string& s = static_cast<Gf_String*>(obj_)->bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        out.reserve((n - 1) / 2);
        for (std::size_t i = 2; i < n; i += 2) {
            unsigned hi = p[i];
            unsigned lo = i + 1 < n ? p[i + 1] : 0;
            out.push_back(static_cast<char16_t>((hi << 8) | lo));
        }
    } else if (n > 2 && p[0] == 0xFF && p[1] == 0xFE) {
        out.reserve((n - 1) / 2);
        for (std::size_t i = 2; i < n; i += 2) {
            unsigned lo = p[i];
            unsigned hi = i + 1 < n ? p[i + 1] : 0;
            out.push_back(static_cast<char16_t>((hi << 8) | lo));
        }
    } else {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(pdfDocEncodingTable[p[i]]));
    }
    if (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

// ---- PDFDocEncoding ----

const uint16_t pdfDocEncodingTable[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000,
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x0000, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
