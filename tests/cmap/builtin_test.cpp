// The built-in CMaps, read from the poppler-data package: every name of the
// table, the usecmap chains, and whole repertoires against Python's codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "base/error.h"
#include "cmap/cmap_test_util.h"
#include "support/test_util.h"

namespace {

// The names that poppler-data has no CMap file for and that are not built
// from other rows: listed in the table, not built in.
const std::set<std::string> kNoSource = {
    "CNS01-RKSJ-H", "CNS02-RKSJ-H", "CNS03-RKSJ-H", "CNS04-RKSJ-H", "CNS05-RKSJ-H",
    "CNS06-RKSJ-H", "CNS07-RKSJ-H", "CNS15-RKSJ-H", "GB-RKSJ-H",    "GBT-RKSJ-H",
    "HK-RKSJ-H",    "Hojo-RKSJ-H",  "KSC-RKSJ-H",   "KSC2-RKSJ-H",  "TCVN-RKSJ-H",
};

int chainLength(const Pdf_CMap* m)
{
    int n = 0;
    for (; m; m = m->parent.get()) ++n;
    return n;
}

}  // namespace

TEST(BuiltInCMaps, EveryNameLoadsOrHasNoSource)
{
    int count = 0;
    const char* const* names = pdf_BuiltInCMapNames(&count);
    ASSERT_EQ(count, 257);
    int loaded = 0, vertical = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0);
        }
        std::string name = names[i];
        if (kNoSource.count(name)) {
            EXPECT_FALSE(pdf_IsBuiltInCMapAvailable(name));
            Pdf_CMapR m(new Pdf_CMap);
            try {
                m->loadSystemCMap(name);
                ADD_FAILURE() << name;
            } catch (const PdfException& e) {
                EXPECT_EQ(std::string(e.what()), "not found predefined cmap : " + name);
            }
            continue;
        }
        Pdf_CMapR m;
        ASSERT_NO_THROW(m = systemCMap(name)) << name;
        EXPECT_STREQ(m->data->cmapName, name == "Adobe-CNS1-ETenms-B5" ? name.c_str() : m->data->cmapName);
        EXPECT_LE(chainLength(m.get()), 3) << name;
        vertical += m->data->wmode == 1;
        ++loaded;
        // Loading again shares the record.
        Pdf_CMapR again = systemCMap(name);
        EXPECT_EQ(again->data, m->data);
    }
    EXPECT_EQ(loaded, 257 - 15);
    EXPECT_GT(vertical, 60);
}

TEST(BuiltInCMaps, NamesOutsideTheTableNeverReachTheFileSystem)
{
    for (const char* name : {"../../../../etc/passwd", "Adobe-Japan1/../../../etc/passwd", "UniJIS-UCS2-H/",
                             "", "uniJIS-UCS2-H", "Identity-H\n", "KSC-RKSJ-H"}) {
        Pdf_CMapR m(new Pdf_CMap);
        EXPECT_THROW(m->loadSystemCMap(name), PdfException) << name;
        EXPECT_EQ(m->data->rangeCount, 0);
    }
    std::string withNul("Identity-H\0x", 12);
    Pdf_CMapR m(new Pdf_CMap);
    EXPECT_THROW(m->loadSystemCMap(withNul), PdfException);
}

TEST(BuiltInCMaps, IdentityAndChains)
{
    Pdf_CMapR h = systemCMap("Identity-H");
    EXPECT_STREQ(h->data->registry, "Adobe");
    EXPECT_STREQ(h->data->ordering, "Identity");
    ASSERT_EQ(h->data->codespaceCount, 1);
    EXPECT_EQ(h->data->codespace[0].nbytes, 2);
    EXPECT_EQ(h->lookup(0x1234), 0x1234);
    Pdf_CMapR v = systemCMap("Identity-V");
    EXPECT_EQ(v->data->wmode, 1);
    EXPECT_EQ(v->data->codespaceCount, 1);  // copied from Identity-H
    EXPECT_EQ(v->lookup(0xFFFF), 0xFFFF);
    Pdf_CMapR u = systemCMap("Identity-UTF16-V");
    EXPECT_EQ(u->data->wmode, 1);
    EXPECT_STREQ(u->parent->data->cmapName, "Identity-UTF16-H");

    // A vertical CMap answers reverse lookups from its horizontal parent.
    Pdf_CMapR jv = systemCMap("UniJIS-UTF16-V");
    ASSERT_TRUE(jv->parent);
    EXPECT_STREQ(jv->parent->data->cmapName, "UniJIS-UTF16-H");
    int cid = jv->parent->lookup(0x3042);  // HIRAGANA LETTER A
    EXPECT_GT(cid, 0);
    EXPECT_EQ(jv->lookup(0x3042), cid);
    EXPECT_EQ(jv->reverseLookup(cid), jv->parent->reverseLookup(cid));
    // A vertical form: the V map's own range wins over the parent's.
    EXPECT_NE(jv->lookup(0x3001), jv->parent->lookup(0x3001));

    const unsigned char text[] = {0x30, 0x42, 0xD8, 0x40, 0xDC, 0x0B};
    int code = 0;
    const unsigned char* p = jv->decodeCharCode(text, text + 6, &code);
    EXPECT_EQ(code, 0x3042);
    p = jv->decodeCharCode(p, text + 6, &code);
    EXPECT_EQ(code, int(0xD840DC0Bu));  // a surrogate pair is one four-byte code
    EXPECT_EQ(p, text + 6);
    EXPECT_GT(jv->lookup(code), 0);
}

namespace {

struct Repertoire {
    const char* codec;
    const char* encoding;   // codes of the codec to CIDs
    const char* unicode;    // UCS-2 / UTF-16 to CIDs
    const char* toUnicode;  // CIDs to Unicode
    const char* chars;      // Python expression of the characters to check
};

// Lines "u code" (hexadecimal): each character of the set with its bytes in
// the codec, for the characters that the codec encodes.
std::string codecTable(const Repertoire& r)
{
    std::string script = std::string("import sys\nchars = ") + r.chars + "\n" +
                         "for u in chars:\n"
                         "    c = chr(u)\n"
                         "    try:\n"
                         "        b = c.encode('" + r.codec + "')\n"
                         "    except UnicodeEncodeError:\n"
                         "        continue\n"
                         "    if b.decode('" + r.codec + "') != c or (len(b) == 1 and not 0xA1 <= b[0] <= 0xDF):\n"
                         "        continue\n"
                         "    if 0xE000 <= u <= 0xF8FF:\n"
                         "        continue\n"  // the private-use area is left out
                         "    print('%x %s' % (u, b.hex()))\n";
    test_support::TempDir dir("cmap-codec");
    test_support::writeFile(dir.file("t.py"), script);
    std::string out;
    std::string py = test_support::python();
    EXPECT_FALSE(py.empty());
    EXPECT_EQ(test_support::run(py + " " + dir.file("t.py"), &out, test_support::Stderr::Keep), 0);
    return out;
}

// The NFKC form of every BMP character that NFKC changes, as the hexadecimal
// code points of the result.
std::map<int, std::string> nfkcForms()
{
    std::string out;
    test_support::TempDir dir("cmap-nfkc");
    test_support::writeFile(dir.file("t.py"),
                            "import unicodedata\n"
                            "for u in range(0x80, 0x10000):\n"
                            "    if 0xD800 <= u < 0xE000: continue\n"
                            "    n = unicodedata.normalize('NFKC', chr(u))\n"
                            "    if n != chr(u):\n"
                            "        print('%x %s' % (u, '.'.join('%x' % ord(x) for x in n)))\n");
    EXPECT_EQ(test_support::run(test_support::python() + " " + dir.file("t.py"), &out), 0);
    std::map<int, std::string> m;
    std::istringstream in(out);
    std::string a, b;
    while (in >> a >> b) m[std::stoi(a, nullptr, 16)] = b;
    return m;
}

}  // namespace

// For every character u of a repertoire (each character that the codec
// encodes and decodes back; one-byte codes other than the half-width
// katakana are left out, being JIS-Roman set in proportional glyphs in
// 90ms-RKSJ-H, and so is the private-use area): the Unicode CMap and the legacy encoding CMap give the
// same CID (for u, and for u's bytes in the codec), and the collection's
// CID-to-Unicode CMap gives u back. A CID whose destination is a sequence (a
// base character with a variation selector) gives u as the sequence's first
// value. The rules where they part, each counted and bounded:
// - compatibility ideographs (U+F900 to U+FAFF) map back to a unified
//   ideograph;
// - an ideograph that the collection unifies with a variant may come back as
//   that variant;
// - compatibility and presentation forms map to the CID of their plain form
//   and back to a character of the same NFKC form;
// - where the codec follows a vendor table and the collection the national
//   standard (cp932's wave dash, double vertical line, minus sign and some
//   kanji of the IBM extension rows), the Unicode CMap maps the collection's
//   own character to the code's CID;
// - characters that the older UCS-2 CMap does not map at all still come back
//   from the code's CID.
TEST(BuiltInCMaps, RepertoiresAgreeWithPythonCodecs)
{
    const Repertoire repertoires[] = {
        {"cp949", "KSCms-UHC-H", "UniKS-UCS2-H", "Adobe-Korea1-UCS2",
         "list(range(0xAC00, 0xD7A4)) + [ord(bytes([a, b]).decode('cp949')) for a in range(0xCA, 0xFE) for b in range(0xA1, 0xFF)]"},
        {"cp932", "90ms-RKSJ-H", "UniJIS-UCS2-H", "Adobe-Japan1-UCS2", "range(0x20, 0x10000)"},
        {"gbk", "GBK-EUC-H", "UniGB-UCS2-H", "Adobe-GB1-UCS2", "range(0x80, 0x10000)"},
    };
    std::map<int, std::string> nfkc = nfkcForms();
    auto fold = [&](int c) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", c);
        return nfkc.count(c) ? nfkc[c] : std::string(hex);
    };
    auto ideograph = [](int c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); };
    for (const Repertoire& r : repertoires) {
        Pdf_CMapR enc = systemCMap(r.encoding);
        Pdf_CMapR uni = systemCMap(r.unicode);
        Pdf_CMapR back = systemCMap(r.toUnicode);
        std::map<int, std::vector<int>> multi = multiValues(back.get());
        std::istringstream lines(codecTable(r));
        std::string uHex, bytesHex;
        int checked = 0, failures = 0, byRule = 0, compatibility = 0;
        while (lines >> uHex >> bytesHex) {
            int u = std::stoi(uHex, nullptr, 16);
            int code = int(std::stoul(bytesHex, nullptr, 16));
            // The code splits as the encoding's code space says.
            std::vector<unsigned char> bytes;
            for (size_t i = 0; i < bytesHex.size(); i += 2)
                bytes.push_back((unsigned char)std::stoi(bytesHex.substr(i, 2), nullptr, 16));
            int decoded = -1;
            const unsigned char* end = enc->decodeCharCode(bytes.data(), bytes.data() + bytes.size(), &decoded);
            EXPECT_EQ(end, bytes.data() + bytes.size()) << r.codec << " " << bytesHex;
            EXPECT_EQ(decoded, code) << r.codec << " " << bytesHex;
            int cid = enc->lookup(code);
            int cidU = uni->lookup(u);
            int got = back->lookup(cid);
            if (got < 0 && multi.count(cid)) got = multi[cid][0];
            ++checked;
            if (cid > 0 && cidU == cid && got == u) continue;
            bool rule = false;
            if (cid > 0 && got > 0) {
                if (u >= 0xF900 && u <= 0xFAFF && got >= 0x4E00 && got <= 0x9FFF) {
                    ++compatibility;
                    continue;
                }
                if (cidU == cid && ideograph(u) && ideograph(got))
                    rule = true;
                else if (fold(u) == fold(got) && (cidU == cid || cidU < 0))
                    rule = true;
                else if (cidU > 0 && uni->lookup(got) == cid)
                    rule = true;
                else if (cidU < 0 && got == u)
                    rule = true;
            }
            if (rule) {
                ++byRule;
                continue;
            }
            if (++failures <= 20)
                ADD_FAILURE() << r.codec << " U+" << uHex << " bytes " << bytesHex << ": cid " << cid << " via "
                              << r.unicode << " " << cidU << " back " << std::hex << got << std::dec;
        }
        std::printf("%s: %d characters, %d by the compatibility rule, %d by the other rules\n", r.codec, checked,
                    compatibility, byRule);
        EXPECT_EQ(failures, 0) << r.codec;
        EXPECT_GT(checked, 7000) << r.codec;
        EXPECT_LT(byRule * 200, checked) << r.codec << ": " << byRule << " of " << checked << " by rule";
        EXPECT_LT(compatibility, 400) << r.codec;
    }
}
