// The CMap object and its program reader: lookups, reverse lookups, code
// splitting, the ToUnicode writer, and hostile program text.
#include <gtest/gtest.h>

#include <ctime>
#include <cstring>
#include <sys/resource.h>

#include "base/error.h"
#include "cmap/cmap_test_util.h"
#include "support/log_capture.h"

namespace {

// CPU time of this thread: a busy machine does not make it fail.
inline double threadSeconds()
{
    // CLOCK_THREAD_CPUTIME_ID counts only the CPU time this thread spends, so waiting or being
    // preempted does not count toward the one-second limit checked below.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The usual opening of a CMap program; tests append sections to it and hand the whole text to
// parsedCMap.
const std::string kHead = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";

int rangeCount(const Pdf_CMapR& m) { return m->data->rangeCount; }

}  // namespace

TEST(CMap, NarrowestRangeFromTheHitWinsAndParentsStandBehind)
{
    Pdf_CMapR m(new Pdf_CMap);
    // Codes 10 to 20 fall in both ranges and the narrower one decides: 5 gives 1000 + 5 = 1005,
    // and 15 gives 5000 + (15 - 10) = 5005.
    m->addRange(0, 100, CMAP_RANGE, 1000);
    m->addRange(10, 20, CMAP_RANGE, 5000);
    m->addRange(300, 300, CMAP_MULTI, 0);
    m->sortRanges();
    EXPECT_EQ(m->lookup(5), 1005);
    EXPECT_EQ(m->lookup(15), 5005);
    // Code 300 lies in a CMAP_MULTI range, which lookup answers with -1; its values are read
    // through multiValues. Code 200 lies in no range at all.
    EXPECT_EQ(m->lookup(300), -1);
    EXPECT_EQ(m->lookup(200), -1);

    Pdf_CMapR parent(new Pdf_CMap);
    parent->addCodeSpace(0, 0xFFFF, 2);
    parent->addRange(200, 400, CMAP_RANGE, 7);
    parent->sortRanges();
    Pdf_CMapR child(new Pdf_CMap);
    // The child adds no code space of its own and ends up with the parent's single two-byte one.
    child->setUseCMap(parent);
    EXPECT_EQ(child->data->codespaceCount, 1);  // taken from the parent
    // The parent's range 200 to 400 starts at CID 7, so 250 gives 7 + (250 - 200) = 57.
    EXPECT_EQ(child->lookup(250), 57);
    EXPECT_EQ(child->lookup(500), -1);
    // m keeps its own ranges; the parent only answers codes that m's ranges do not cover.
    m->setUseCMap(parent);
    EXPECT_EQ(m->lookup(250), 57);
    EXPECT_EQ(m->lookup(300), -1);  // the multi range ends the search
    // Reverse lookups answer from the last CMap of the chain alone.
    EXPECT_EQ(m->reverseLookup(1005), -1);
    EXPECT_EQ(m->reverseLookup(57), 250);
}

TEST(CMap, InsertMappingKeepsOrderAndRefusesMappedCodes)
{
    Pdf_CMapR m(new Pdf_CMap);
    // Each call adds a one-code range, kept sorted by lo whatever the insertion order. A second
    // mapping for an already mapped code returns -1 and keeps the first value.
    EXPECT_EQ(m->insertMapping(5, 50), 0);
    EXPECT_EQ(m->insertMapping(3, 30), 0);
    EXPECT_EQ(m->insertMapping(4, 40), 0);
    EXPECT_EQ(m->insertMapping(4, 99), -1);
    ASSERT_EQ(rangeCount(m), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->data->ranges[i].lo, 3 + i);
    EXPECT_EQ(m->lookup(4), 40);
    // Growth past the first allocation of 256.
    for (int c = 1000; c < 1600; ++c) ASSERT_EQ(m->insertMapping(c, c + 1), 0);
    EXPECT_EQ(m->lookup(1599), 1600);
    // The reverse lookup of a value inserted last finds its code among the 603 ranges.
    EXPECT_EQ(m->reverseLookup(1600), 1599);
}

// Four-byte codes may be negative as signed numbers; value + (code - lo) and
// base + (hi - lo) wrap instead of overflowing.
TEST(CMap, FourByteCodesWrapInsteadOfOverflowing)
{
    Pdf_CMapR m(new Pdf_CMap);
    // Read as signed numbers, 0x80000000 to 0xFFFFFFFF runs from INT_MIN to -1, so the range -5 to
    // -1 lies inside it and is the narrower one.
    m->addRange(int32_t(0x80000000u), int32_t(0xFFFFFFFFu), CMAP_RANGE, 0x7FFFFFF0);
    m->addRange(-5, -1, CMAP_RANGE, 10);
    m->addRange(0, 0x7FFFFFFF, CMAP_RANGE, 0x7FFFFFFF);
    m->sortRanges();
    // 0x80000010 is 16 past lo, and 0x7FFFFFF0 + 16 wraps to 0x80000000.
    EXPECT_EQ(m->lookup(int32_t(0x80000010u)), int32_t(0x80000000u));
    // -2 is 3 past -5, and the narrower range gives 10 + 3 = 13.
    EXPECT_EQ(m->lookup(-2), 13);
    // 0x7FFFFFFF + 1 wraps to 0x80000000.
    EXPECT_EQ(m->lookup(1), int32_t(0x80000000u));
    EXPECT_EQ(m->reverseLookup(13), -2);
    // 0x7FFFFFF8 is 8 past the base 0x7FFFFFF0, which gives the code 0x80000000 + 8.
    EXPECT_EQ(m->reverseLookup(int32_t(0x7FFFFFF8u)), int32_t(0x80000008u));

    Pdf_CMapR t(new Pdf_CMap);
    // The table holds one value, 42; CMAP_TABLE ranges are read through it from their base.
    t->addTable(42);
    t->addRange(0, 10, CMAP_TABLE, 0);
    t->addRange(int32_t(0x80000000u), int32_t(0x80000000u), CMAP_TABLE, 0x7FFFFFFF);
    t->sortRanges();
    EXPECT_EQ(t->lookup(0), 42);
    EXPECT_EQ(t->lookup(5), -1);  // beyond the table
    EXPECT_EQ(t->lookup(int32_t(0x80000000u)), -1);
}

TEST(CMap, DecodeCharCodeFollowsCodeSpacesAndNeverReadsPastTheEnd)
{
    Pdf_CMapR m(new Pdf_CMap);
    // A one-byte space up to 0x80 and a two-byte space shaped like Shift-JIS lead bytes.
    m->addCodeSpace(0x00, 0x80, 1);
    m->addCodeSpace(0x8140, 0x9FFC, 2);
    struct Case {
        std::vector<unsigned char> bytes;
        int code;
        int used;
    } cases[] = {
        {{0x41}, 0x41, 1},
        {{0x81, 0x40}, 0x8140, 2},
        {{0x85, 0x20}, 0, 1},
        {{0x81}, 0, 1},  // ends inside a two-byte code
        {{0x9F, 0xFC, 0x41}, 0x9FFC, 2},
    };
    for (const Case& c : cases) {
        int code = -1;
        const unsigned char* p = c.bytes.data();
        const unsigned char* next = m->decodeCharCode(p, p + c.bytes.size(), &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(next - p, c.used);
    }
    Pdf_CMapR none(new Pdf_CMap);
    const unsigned char b[] = {7, 8};
    int code = -1;
    // With no code space at all, each call also yields 0 and moves on by one byte.
    EXPECT_EQ(none->decodeCharCode(b, b + 2, &code), b + 1);
    EXPECT_EQ(code, 0);
}

TEST(CMap, CodeSpacesOfZeroOrFiveBytesAndTheFortiethAreDropped)
{
    LogCapture log;
    // The empty range and the five-byte range are dropped, and the one- and two-byte ranges keep
    // their written order.
    std::string text = kHead + "4 begincodespacerange\n<> <>\n<0000000000> <FFFFFFFFFF>\n<00> <7f>\n<8140> <9ffc>\nendcodespacerange\n";
    Pdf_CMapR m = parsedCMap(text);
    ASSERT_EQ(m->data->codespaceCount, 2);
    EXPECT_EQ(m->data->codespace[0].nbytes, 1);
    EXPECT_EQ(m->data->codespace[1].nbytes, 2);

    std::string many = kHead + "45 begincodespacerange\n";
    for (int i = 0; i < 45; ++i) many += "<00> <ff>\n";
    many += "endcodespacerange\n";
    LogCapture log2;
    Pdf_CMapR m2 = parsedCMap(many);
    // Only 39 ranges are kept: each of the other 45 - 39 = 6 logs one warning.
    EXPECT_EQ(m2->data->codespaceCount, 39);
    int warnings = 0;
    for (auto& l : log2.lines) warnings += l.text == "Too many code space ranges";
    EXPECT_EQ(warnings, 6);
}

TEST(CMapProgram, SectionsMapAsWritten)
{
    std::string text = kHead +
                       "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def end def\n"
                       "/CMapName /Test-H def /WMode 1 def\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "2 beginbfchar <0005> <D835DC00> <0006> <0041> endbfchar\n"
                       "3 beginbfrange <0001> <0003> <D835DC00>\n<0020> <007E> <0020>\n<0100> <0101> [<0061> <0062> <0063>] endbfrange\n"
                       "1 begincidchar <1000> 77 endcidchar\n"
                       "1 begincidrange <2000> <2010> 500 endcidrange\n"
                       "endcmap\n";
    Pdf_CMapR m = parsedCMap(text);
    const Pdf_CMapData* d = m->data;
    EXPECT_STREQ(d->registry, "Adobe");
    EXPECT_STREQ(d->ordering, "Japan1");
    EXPECT_EQ(d->supplement, 6);
    EXPECT_STREQ(d->cmapName, "Test-H");
    EXPECT_EQ(d->wmode, 1);
    // Code 5 maps to a surrogate pair, a multi-value destination, which lookup answers with -1.
    EXPECT_EQ(m->lookup(5), -1);
    EXPECT_EQ(m->lookup(6), 0x41);
    EXPECT_EQ(m->lookup(0x41), 0x41);
    auto multi = multiValues(m.get());
    EXPECT_EQ(multi[1], (std::vector<int>{0xD835, 0xDC00}));
    // A bfrange with a multi-value destination increments the last unit: code 3 is two past 1, so
    // it maps to D835 DC02.
    EXPECT_EQ(multi[3], (std::vector<int>{0xD835, 0xDC02}));
    EXPECT_EQ(m->lookup(0x100), 0x61);
    EXPECT_EQ(m->lookup(0x102), 0x63);  // the array maps three codes
    EXPECT_EQ(m->lookup(0x1000), 77);
    // 0x2010 is 16 past 0x2000, giving 500 + 16 = 516; the reverse of 510 is likewise 0x2000 + 10.
    EXPECT_EQ(m->lookup(0x2010), 516);
    EXPECT_EQ(m->reverseLookup(510), 0x200A);
}

TEST(CMapProgram, NamesAndFieldsAreCutToFit)
{
    std::string longName(70, 'N');
    std::string registry(300, 'R');
    Pdf_CMapR m = parsedCMap("/CMapName /" + longName + " def usecmap\n/CIDSystemInfo << /Registry (" + registry +
                             ") /Ordering (O) /Supplement 2 >> def\n");
    // The name is cut to 63 characters and the registry to 31.
    EXPECT_EQ(std::string(m->data->cmapName), longName.substr(0, 63));
    EXPECT_EQ(std::string(m->data->usecmapName), ".notdef");
    EXPECT_EQ(std::string(m->data->registry), registry.substr(0, 31));
    EXPECT_EQ(m->data->supplement, 2);

    // CIDSystemInfo without Supplement nor end: the parse ends there.
    Pdf_CMapR n = parsedCMap("/CIDSystemInfo << /Registry (A) /Ordering (B) 2 beginbfchar <01> <0041> endbfchar");
    EXPECT_EQ(rangeCount(n), 0);
}

// Program text that ends inside each section gives that section's message;
// what was added before stays.
TEST(CMapProgram, TruncatedSectionsThrowTheirMessage)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 begincodespacerange <00>", "Syntax Error: in CMap codespacerange section"},
        {"1 beginbfchar <01> <0041> <02>", "Syntax Error: in CMap bfchar section"},
        {"1 beginbfrange <01> <02>", "Syntax Error: in CMap bfrange section"},
        {"1 beginbfrange <01> <02> [<0041>", "Syntax Error: in CMap bfrange array section"},
        {"1 begincidchar <01>", "Syntax Error: in CMap cidchar section"},
        {"1 begincidrange <01> <02>", "Syntax Error: in CMap cidrange section"},
        {"/CMapName 5", "Syntax Error: in CMap after /CMapName"},
        {"/WMode /x", "Syntax Error: in CMap after /WMode"},
        {"/CIDSystemInfo << /Registry 5", "Syntax Error: in CMap CIDSystemInformation section"},
    };
    for (const Case& c : cases) {
        Pdf_CMapR m(new Pdf_CMap);
        std::string text = c.text;
        streams::MemoryInputStream in(text.data(), text.size());
        try {
            m->parseCMap(&in);
            ADD_FAILURE() << c.text;
        } catch (const PdfException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
    Pdf_CMapR m(new Pdf_CMap);
    std::string text = "1 beginbfchar <01> <0041> <02>";
    streams::MemoryInputStream in(text.data(), text.size());
    // The first pair of the unfinished bfchar section was added before the throw.
    EXPECT_THROW(m->parseCMap(&in), PdfException);
    EXPECT_EQ(m->lookup(1), 0x41);
}

// A bfrange over half the four-byte code space with a destination that is
// not one 16-bit value would make one range per code: the expansion is
// capped and ends quickly in bounded memory.
TEST(CMapProgram, HugeExpandingRangesAreCapped)
{
    // Neither destination is a single 16-bit value: one is a surrogate pair, the other three
    // bytes.
    for (const char* dest : {"<D835DC00>", "<004100>"}) {
        LogCapture log;
        double start = threadSeconds();
        // The section comes twice, so the cap also holds once a second expansion starts from a map
        // already at the limit.
        Pdf_CMapR m = parsedCMap(kHead + "1 beginbfrange <00000000> <7FFFFFFF> " + dest + " endbfrange\n" +
                                 "1 beginbfrange <00000000> <7FFFFFFF> " + dest + " endbfrange\n");
        double seconds = threadSeconds() - start;
        EXPECT_LT(seconds, 1.0) << dest;
        EXPECT_LE(rangeCount(m), 1 << 16) << dest;
        EXPECT_LE(m->data->tableCount, 65536);
        EXPECT_TRUE(log.contains("ignoring additional entries")) << dest;
        // What was mapped is right.
        if (std::strlen(dest) == 10) {
            auto multi = multiValues(m.get());
            EXPECT_EQ(multi[7], (std::vector<int>{0xD835, 0xDC07}));
        } else {
            // The three-byte destination steps by one per code, so code 7 maps to 0x41 + 7 = 0x48.
            EXPECT_EQ(m->lookup(7), 0x48);
        }
    }
}

TEST(ToUnicodeWriter, WholeCodeSpaceBlocksOfAHundredAndNothingForAnEmptyMap)
{
    Pdf_CMapR empty(new Pdf_CMap);
    // A map with no ranges writes the empty string, not an empty CMap program.
    EXPECT_EQ(empty->writeToUnicodeCMap(), "");

    Pdf_CMapR one(new Pdf_CMap);
    one->insertMapping(0x41, 0x41);
    std::string text = one->writeToUnicodeCMap();
    // Even a single mapping is written under the whole two-byte code space.
    EXPECT_NE(text.find("1 begincodespacerange\n<0000><ffff>\nendcodespacerange\n"), std::string::npos);
    EXPECT_NE(text.find("1 beginbfrange\n<0041><0041><0041>\nendbfrange\n"), std::string::npos);

    // Codes 0x0003 and 0x4e21 with 0x1250 between them, and 250 mappings in
    // all: three blocks, and every code reads back.
    Pdf_CMapR map(new Pdf_CMap);
    map->insertMapping(0x0003, 0x20);
    map->insertMapping(0x4E21, 0x4E21);
    map->insertMapping(0x1250, 0xAC00);
    for (int c = 0x2000; c < 0x2000 + 247; ++c) map->insertMapping(c, c + 0x100);
    std::string written = map->writeToUnicodeCMap();
    // The 250 one-code ranges are written in blocks of at most 100, that is 100, 100 and 50.
    EXPECT_NE(written.find("100 beginbfrange"), std::string::npos);
    EXPECT_NE(written.find("50 beginbfrange"), std::string::npos);
    // The buffer form is sized at 32 bytes per range plus 16 spare, and it must produce the same
    // text as the string form.
    std::vector<char> buffer(size_t(rangeCount(map) + 16) * 32);
    map->writeToUnicodeCMap(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), written);
    Pdf_CMapR back = parsedCMap(written);
    for (int i = 0; i < rangeCount(map); ++i) {
        int code = map->data->ranges[i].lo;
        EXPECT_EQ(back->lookup(code), map->lookup(code)) << code;
        // Each code is split high byte first, as the written two-byte code space requires.
        const unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        int decoded = -1;
        EXPECT_EQ(back->decodeCharCode(bytes, bytes + 2, &decoded), bytes + 2);
        EXPECT_EQ(decoded, code);
    }

    // One-byte fonts get two-digit codes and the one-byte code space.
    Pdf_CMapR simple(new Pdf_CMap);
    simple->insertMapping(0x41, 0x41);
    simple->insertMapping(0xE9, 0xE9);
    // Width 1 writes codes as two hex digits, while destinations keep four, as in <e9><e9><00e9>.
    std::string s = simple->writeToUnicodeCMap(1);
    EXPECT_NE(s.find("<00><ff>"), std::string::npos);
    EXPECT_NE(s.find("<e9><e9><00e9>"), std::string::npos);
    Pdf_CMapR sb = parsedCMap(s);
    const unsigned char e9[] = {0xE9, 0x41};
    int code = -1;
    // Under the one-byte code space only 0xE9 is used up, and the following 0x41 is left for the
    // next call.
    EXPECT_EQ(sb->decodeCharCode(e9, e9 + 2, &code), e9 + 1);
    EXPECT_EQ(sb->lookup(code), 0xE9);
}
