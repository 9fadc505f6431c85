// CMap streams of a document: the stream's /WMode and /UseCMap entries, and
// UseCMap chains that lead back into themselves.
#include <gtest/gtest.h>

#include <ctime>

#include "base/error.h"
#include "cmap/cmap_test_util.h"
#include "file/file.h"
#include "support/log_capture.h"
#include "support/pdf_builder.h"

namespace {

// CPU time of this thread: a busy machine does not make it fail.
inline double threadSeconds()
{
    // Seconds and nanoseconds are joined into one double, so 2 s and 250000000 ns give 2.25; only
    // differences between two readings are used.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// /Length is the program's byte count, and the extra entries go between it and the closing >>. For
// example, entries "/WMode 1" and a 10-byte program give "<< /Length 10 /WMode 1 >>". An empty
// entries string just leaves two spaces.
std::string cmapStream(const std::string& entries, const std::string& program)
{
    return "<< /Length " + std::to_string(program.size()) + " " + entries + " >>\nstream\n" + program +
           "\nendstream";
}

// The program has a two-byte codespace 0000..FFFF and maps codes 0x41..0x5A to CIDs counting up
// from 100, so code 0x41 looks up to 100. The tests use that value to see that a CMap keeps its
// own ranges when it has a parent.
const std::string kProgram =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "1 begincidrange <0041> <005A> 100 endcidrange\nendcmap\n";

class EmbeddedCMap : public ::testing::Test {
protected:
    void open(const std::vector<std::string>& objects)
    {
        // The objects are numbered from 1 in the order given, as load(1) reading the first string
        // and load(4) the fourth show. open must run before any load.
        bytes_ = test_support::classicPdf(objects, "");
        file_ = std::make_unique<Pdf_File>();
        file_->loadXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()));
    }
    Pdf_CMapR load(int num)
    {
        Pdf_CMapR m(new Pdf_CMap);
        // Each call parses into a fresh Pdf_CMap outside the resource cache, so the same object
        // can be loaded twice and loadEmbeddedCMap's exceptions reach the test.
        m->loadEmbeddedCMap(file_.get(), file_->resourceManager, Gf_RefR(num, 0));
        return m;
    }

    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
};

}  // namespace

TEST_F(EmbeddedCMap, DictionaryEntriesApplyAfterTheProgram)
{
    open({
        cmapStream("/WMode 1 /UseCMap /UniJIS-UCS2-H", kProgram + "/WMode 0 def"),
        cmapStream("/UseCMap /../../../etc/passwd", kProgram),
        cmapStream("/UseCMap 1 0 R /WMode 5 0 R", kProgram),
        "<< /Type /NotAStream >>",
    });
    Pdf_CMapR m = load(1);
    // The program sets /WMode 0 but the stream dictionary says 1, and 1 is what remains.
    EXPECT_EQ(m->data->wmode, 1);
    ASSERT_TRUE(m->parent);
    EXPECT_STREQ(m->parent->data->cmapName, "UniJIS-UCS2-H");
    EXPECT_EQ(m->lookup(0x41), 100);
    EXPECT_EQ(m->lookup(0x3042), m->parent->lookup(0x3042));
    EXPECT_GT(m->lookup(0x3042), 0);

    // A /UseCMap name that is no loadable system CMap makes the whole load throw, instead of
    // giving a CMap without a parent.
    try {
        load(2);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Failed to load System CMap.");
    }
    // Object 3 uses object 1 by reference, so its parent carries object 1's wmode of 1.
    Pdf_CMapR chained = load(3);
    EXPECT_EQ(chained->data->wmode, 0);  // a reference is not a number
    ASSERT_TRUE(chained->parent);
    EXPECT_EQ(chained->parent->data->wmode, 1);
    EXPECT_EQ(load(4)->data->rangeCount, 0);  // not a stream: nothing to read
    Pdf_CMapR none(new Pdf_CMap);
    try {
        // A default Gf_RefR names no object and throws instead of giving an empty CMap.
        none->loadEmbeddedCMap(file_.get(), file_->resourceManager, Gf_RefR());
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Type Invalid");
    }
}

TEST_F(EmbeddedCMap, UseCMapCyclesAndLongChainsAreCut)
{
    std::vector<std::string> objects = {
        cmapStream("/UseCMap 2 0 R", kProgram),
        cmapStream("/UseCMap 1 0 R", kProgram),
        cmapStream("/UseCMap 3 0 R", kProgram),
    };
    // A chain of twelve, each using the next.
    for (int i = 4; i < 16; ++i) objects.push_back(cmapStream("/UseCMap " + std::to_string(i + 1) + " 0 R", kProgram));
    objects.push_back(cmapStream("", kProgram));
    open(objects);
    LogCapture log;
    // Timing starts before the first load, so the cycle cuts and the capped chain below all count
    // against the one-second bound.
    double start = threadSeconds();
    Pdf_CMapR a = load(1);
    EXPECT_TRUE(log.contains("leads back"));
    int depth = 0;
    for (const Pdf_CMap* m = a.get(); m; m = m->parent.get()) ++depth;
    EXPECT_EQ(depth, 2);  // 1 uses 2; 2 would use 1 again
    Pdf_CMapR self = load(3);
    // Object 3 uses itself, so the cut happens before any parent is attached.
    EXPECT_FALSE(self->parent);
    // Objects 4 to 15 each use the next, and object 16 uses nothing, so following every link would
    // give 13 CMaps. The depth check only needs the cap to hold, and the head still answers from
    // its own ranges.
    Pdf_CMapR longChain = load(4);
    depth = 0;
    for (const Pdf_CMap* m = longChain.get(); m; m = m->parent.get()) ++depth;
    EXPECT_LE(depth, Pdf_CMap::kMaxChainDepth);
    EXPECT_EQ(longChain->lookup(0x41), 100);
    EXPECT_LT(threadSeconds() - start, 1.0);
}

TEST_F(EmbeddedCMap, TheResourceCacheLoadsAndKeepsCMaps)
{
    open({cmapStream("/UseCMap /UniKS-UCS2-H", kProgram), cmapStream("/UseCMap /UniKS-UCS2-H", kProgram)});
    Pdf_ResourceManager* rm = file_->resourceManager;
    ASSERT_NE(rm, nullptr);
    Pdf_CMapR a = rm->takeEmbeddedCMap(file_.get(), Gf_RefR(1, 0));
    Pdf_CMapR b = rm->takeEmbeddedCMap(file_.get(), Gf_RefR(2, 0));
    ASSERT_TRUE(a && b);
    // A second take of the same reference returns the cached handle rather than parsing again.
    EXPECT_EQ(rm->takeEmbeddedCMap(file_.get(), Gf_RefR(1, 0)), a);
    // Both parents are the one cached built-in CMap.
    EXPECT_EQ(a->parent, b->parent);
    EXPECT_EQ(rm->takeSystemCMap("UniKS-UCS2-H"), a->parent);
    // A name with no system CMap behind it gives a null handle here, not an exception.
    EXPECT_FALSE(rm->takeSystemCMap("KSC-RKSJ-H"));
    // A name with path parts is refused in the same way.
    EXPECT_FALSE(rm->takeSystemCMap("../Adobe-Korea1/UniKS-UCS2-H"));

    // All four writing-mode and byte-width pairs are each cached on their own.
    for (int vertical : {0, 1})
        for (int bytes : {1, 2}) {
            Pdf_CMapR id = rm->takeIdentityCMap(vertical, bytes);
            ASSERT_TRUE(id);
            EXPECT_EQ(rm->takeIdentityCMap(vertical, bytes), id);
            EXPECT_STREQ(id->data->cmapName, vertical ? "Identity-V" : "Identity-H");
            EXPECT_EQ(id->data->wmode, vertical);
            EXPECT_STREQ(id->data->registry, "");
            ASSERT_EQ(id->data->codespaceCount, 1);
            EXPECT_EQ(id->data->codespace[0].nbytes, bytes);
            EXPECT_EQ(id->lookup(0xFFFF), 0xFFFF);
            // The identity map covers only 0..0xFFFF, so 0x10000 gives -1 even for one-byte codes.
            EXPECT_EQ(id->lookup(0x10000), -1);
            const unsigned char text[] = {0x12, 0x34};
            int code = -1;
            // decodeCharCode consumes as many bytes as the codespace width. With the bytes 12 34,
            // a one-byte map returns text+1 and code 0x12, and a two-byte map returns text+2 and
            // code 0x1234.
            EXPECT_EQ(id->decodeCharCode(text, text + 2, &code), text + bytes);
            EXPECT_EQ(code, bytes == 1 ? 0x12 : 0x1234);
        }
}
