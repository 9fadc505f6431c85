/*
 * Converts text between UTF-8, UTF-16 code units, narrow strings of a locale and lists of code
 * points. The two converters make a counting pass when out is null and a writing pass otherwise.
 * The UString and std::string wrappers call them twice, sizing a buffer from the count. Malformed
 * input or a too-small buffer makes a converter return 0, which the wrappers turn into an empty
 * result.
 */
#include "base/ustring.h"

#include <stdexcept>
#include <vector>

namespace {

// One pass of the UTF-8 decoder; writes when out is set.
int utf8ToUtf16(const unsigned char* in, unsigned inLength, unsigned short* out, int outCapacity)
{
    // Null or empty input, or a writing call with no capacity, returns 0, the same value a failure
    // returns.
    if (!in || inLength == 0 || (out && outCapacity <= 0)) return 0;
    int count = 0;
    unsigned i = 0;
    while (i < inLength) {
        unsigned char lead = in[i];
        // These lead bytes are refused outright; other lead bytes open sequences of 1 to 6 bytes.
        if (lead == 0xC0 || lead == 0xC1 || lead == 0xF5 || lead == 0xFF) return 0;
        unsigned len;
        uint32_t value;
        if (lead < 0x80) {
            len = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            len = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            len = 4;
            value = lead & 0x07;
        } else if ((lead & 0xFC) == 0xF8) {
            len = 5;
            value = lead & 0x03;
        } else if ((lead & 0xFE) == 0xFC) {
            len = 6;
            value = lead & 0x01;
        } else {
            return 0;  // continuation byte or FE as lead
        }
        // A sequence cut off by the end of the input fails.
        if (len > inLength - i) return 0;
        for (unsigned k = 1; k < len; ++k) {
            unsigned char cb = in[i + k];
            if (cb < 0x80 || cb > 0xBF) return 0;
            // Each continuation byte adds six payload bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            value = (value << 6) | (cb & 0x3F);
        }
        i += len;
        if (value > 0x10FFFF) return 0;  // not representable in UTF-16
        // Values above FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
        // D83D and then DE00.
        if (value > 0xFFFF) {
            if (out) {
                if (count + 2 > outCapacity) return 0;
                value -= 0x10000;
                out[count] = static_cast<unsigned short>(0xD800 | (value >> 10));
                out[count + 1] = static_cast<unsigned short>(0xDC00 | (value & 0x3FF));
            }
            count += 2;
        } else {
            if (out) {
                if (count >= outCapacity) return 0;
                // Encoded surrogate values are refused only on the writing pass; the counting pass
                // counts them.
                if (value >= 0xD800 && value <= 0xDFFF) return 0;
                out[count] = static_cast<unsigned short>(value);
            }
            count += 1;
        }
    }
    // The number of UTF-16 units, counted or written.
    return count;
}

} // namespace

int gf_Utf8ToUtf16(const unsigned char* in, unsigned inLength, unsigned short* out, int outCapacity)
{
    return utf8ToUtf16(in, inLength, out, outCapacity);
}

int gf_Utf16ToUtf8(const unsigned short* in, int inLength, char* out, int outCapacity)
{
    if (!in || inLength <= 0 || (out && outCapacity <= 0)) return 0;
    int count = 0;
    for (int i = 0; i < inLength; ++i) {
        uint32_t u = in[i];
        unsigned char bytes[4];
        int n;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate must be followed by a low one, and the pair is joined into one
            // four-byte sequence.
            if (i + 1 >= inLength) return 0;
            uint32_t lo = in[i + 1];
            if (lo < 0xDC00 || lo > 0xDFFF) return 0;
            ++i;
            uint32_t v = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            bytes[0] = static_cast<unsigned char>(0xF0 | (v >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (v & 0x3F));
            n = 4;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return 0;  // lone low surrogate
        } else if (u < 0x80) {
            bytes[0] = static_cast<unsigned char>(u);
            n = 1;
        } else if (u < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            n = 2;
        } else {
            // Three bytes: 0x20AC gives E2 82 AC.
            bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            n = 3;
        }
        if (out) {
            // On overflow the output is not truncated; the whole call fails with 0.
            if (count + n > outCapacity) return 0;
            for (int k = 0; k < n; ++k) out[count + k] = static_cast<char>(bytes[k]);
        }
        count += n;
    }
    return count;
}

UString gf_Utf8ToUString(const std::string& utf8)
{
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned len = static_cast<unsigned>(utf8.size());
    // This is the counting pass. Empty input and invalid input both give an empty UString, and the
    // two cases can't be told apart.
    int n = gf_Utf8ToUtf16(in, len, static_cast<unsigned short*>(nullptr), 0);
    if (n <= 0) return UString();
    std::vector<unsigned short> buf(static_cast<std::size_t>(n) + 1, 0);
    // The writing pass must reproduce the count; otherwise the result is empty.
    if (gf_Utf8ToUtf16(in, len, buf.data(), n) != n) return UString();
    UString out;
    out.reserve(static_cast<std::size_t>(n));
    // Stops at the first zero unit, so an encoded NUL ends the string.
    for (int i = 0; i < n && buf[i] != 0; ++i) out.push_back(static_cast<char16_t>(buf[i]));
    return out;
}

std::string gf_UStringToUtf8(const UString& text)
{
    const auto* in = reinterpret_cast<const unsigned short*>(text.data());
    const int len = static_cast<int>(text.size());
    // The counting pass comes first, then a zero-filled buffer one byte larger for the writing
    // pass.
    int n = gf_Utf16ToUtf8(in, len, nullptr, 0);
    if (n <= 0) return std::string();
    std::vector<char> buf(static_cast<std::size_t>(n) + 1, 0);
    if (gf_Utf16ToUtf8(in, len, buf.data(), n) != n) return std::string();
    return std::string(buf.data());  // up to the first zero byte
}

std::string gf_UStringToString(const UString& text, const std::locale& locale)
{
    // Only the given locale's facet is consulted; the process-wide locale is
    // neither read nor changed here.
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(locale);
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        // A zero unit ends the output.
        if (u == 0) break;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        // Two different defaults tell a failed narrowing from a real result.
        char c1 = facet.narrow(static_cast<wchar_t>(u), '\0');
        char c2 = facet.narrow(static_cast<wchar_t>(u), '\1');
        // When c1 and c2 differ, the facet returned the default, meaning the unit has no narrow
        // form in this locale, so the conversion throws.
        if (c1 != c2) throw std::runtime_error("can't convert UString to string");
        // A unit that narrows to NUL ends the string, as a zero unit does.
        if (c1 == 0) break;
        out.push_back(c1);
    }
    return out;
}

// Uses a copy of the global locale in effect at the time of the call.
std::string gf_UStringToString(const UString& text) { return gf_UStringToString(text, std::locale()); }

std::vector<uint32_t> gf_TextCodePoints(const UString& text)
{
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t u = text[i];
        // Control units below 32, tab and newline among them, are dropped.
        if (u < 32) continue;
        // A valid high-low pair is joined into one code point, and both units are consumed.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A lone surrogate of either kind becomes U+FFFD.
            u = 0xFFFD;
        }
        out.push_back(u);
    }
    return out;
}
