// The object table: loading, caching, creating, replacing and deleting
// objects, the free chain, and reference resolution.
#include <gtest/gtest.h>

#include "file_fixture.h"
#include "resources/res_mgr.h"
#include "support/log_capture.h"

using namespace file_test;

namespace {

// Objects 1..6 in use; 7 and 8 refer to each other; 9 refers to 10.
std::string tableDocument()
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.object(3, "(three)");
    b.object(4, "42");
    b.object(5, "<< /Five 5 >>");
    b.object(6, "[6 0 R]");
    // Objects 7 and 8 point at each other, giving finalResolve a cycle.
    b.object(7, "8 0 R");
    b.object(8, "7 0 R");
    b.object(9, "10 0 R");
    b.object(10, "<< /Ten true >>");
    return b.finish();
}

// Each test opens its own copy of tableDocument; table() exposes the private entry vector so entry
// fields can be checked.
class ObjectTable : public ::testing::Test {
protected:
    void SetUp() override { f.open(); }
    std::vector<Pdf_XrefEntry>& table() { return f.priv()->table; }
    MemFile f{tableDocument()};
};

}  // namespace

TEST(ObjectTableEmpty, NewFileResolvesNothing)
{
    // A default-constructed file has no table, so every lookup is out of range.
    Pdf_File file;
    EXPECT_TRUE(file.resolve(Gf_RefR(1, 0)).isEmpty());
    EXPECT_EQ(file.tableSize(), 0u);
    EXPECT_TRUE(file.getTrailer().asDict().size() == 0);
    Gf_ObjectR out;
    // loadObject reports failure through its returned Gf_Error rather than by throwing.
    Gf_Error* err = file.priv->loadObject(1, 0, &out);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err->message).find("RangeCheck: object number out of range: 1"), std::string::npos);
    // The record names the source file from the source root, wherever the
    // tree was built.
    EXPECT_STREQ(err->file, "src/file/file.cpp");
}

TEST_F(ObjectTable, LoadsAndCachesObjects)
{
    EXPECT_EQ(f.object(4).toInt(), 42);
    EXPECT_EQ(f.object(3).asString().getBytes(), "three");
    Gf_ObjectR a = f.object(5);
    Gf_ObjectR b = f.object(5);
    // isSame compares object identity, so equal contents alone would not pass.
    EXPECT_TRUE(a.isSame(b));  // served from the cache
    EXPECT_EQ(table()[5].type, 'n');
    // A value that is not a reference comes back unchanged; so does empty.
    Gf_ObjectR n = Gf_NumericR(7);
    EXPECT_TRUE(f.file()->resolve(n).isSame(n));
    EXPECT_TRUE(f.file()->resolve(Gf_ObjectR()).isEmpty());
}

TEST_F(ObjectTable, AllocTakesNumbersAfterTheTable)
{
    size_t n = f.file()->tableSize();
    Gf_RefR a = f.file()->allocObject();
    Gf_RefR b = f.file()->allocObject();
    // New numbers start at the current table size and go up by one per call, with generation 0.
    EXPECT_EQ(a.getNum(), static_cast<int>(n));
    EXPECT_EQ(b.getNum(), static_cast<int>(n + 1));
    EXPECT_EQ(a.getGen(), 0);
    EXPECT_EQ(table()[n].type, 'a');
    // Entry 0 was the only free entry: it turned from 'f' into 'd'.
    EXPECT_EQ(table()[0].type, 'd');
    EXPECT_EQ(table()[0].offset, 0);
    // Reserved but never given a value.
    EXPECT_TRUE(f.file()->resolve(a).isEmpty());
}

TEST_F(ObjectTable, RemoveLinksTheFreeChain)
{
    // Removing puts the entry at the head of the chain from entry 0. Its generation goes to 1, and
    // offset 0 ends the chain. It then reads as null.
    f.file()->removeObject(5, 0);
    EXPECT_EQ(table()[5].type, 'd');
    EXPECT_EQ(table()[5].generation, 1);
    EXPECT_EQ(table()[5].offset, 0);
    EXPECT_EQ(table()[0].type, 'd');
    EXPECT_EQ(table()[0].offset, 5);
    EXPECT_EQ(f.object(5).getType(), OBJ_NULL);

    f.file()->removeObject(3, 0);
    // The second removal becomes the new head: 0 points to 3, which points to 5.
    EXPECT_EQ(table()[0].offset, 3);
    EXPECT_EQ(table()[3].offset, 5);

    // Storing a value into a deleted entry unlinks it and keeps its generation.
    f.file()->updateObject(Gf_RefR(3, 1), Gf_NumericR(33));
    EXPECT_EQ(table()[3].type, 'a');
    EXPECT_EQ(table()[3].generation, 1);
    // Entry 3 is unlinked, so entry 0 points straight to 5 again.
    EXPECT_EQ(table()[0].offset, 5);
    EXPECT_EQ(f.object(3).toInt(), 33);

    // Numbers at or beyond the table size are rejected.
    EXPECT_THROW(f.file()->removeObject(static_cast<unsigned>(f.file()->tableSize()), 0), PdfException);
}

TEST_F(ObjectTable, UpdateChecksItsArguments)
{
    size_t n = f.file()->tableSize();
    // Out-of-range numbers throw a Gf_Error pointer, not a PdfException. updateObject's message
    // starts with "Object" in capitals, while updateStream's below starts in lower case.
    try {
        f.file()->updateObject(Gf_RefR(static_cast<int>(n), 0), Gf_NumericR(1));
        FAIL() << "no error";
    } catch (Gf_Error* err) {
        EXPECT_EQ(std::string(err->message), "RangeCheck: Object number out of range: " + std::to_string(n));
    }
    Gf_ObjectR name = Gf_NameR("NotARef");
    try {
        // A non-reference passed as a reference throws PdfException "Type Invalid".
        f.file()->updateObject(static_cast<const Gf_RefR&>(name), Gf_NumericR(1));
        FAIL() << "no error";
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Type Invalid");
    }
    try {
        f.file()->updateStream(Gf_RefR(static_cast<int>(n), 0), nullptr, 0);
        FAIL() << "no error";
    } catch (Gf_Error* err) {
        EXPECT_EQ(std::string(err->message), "RangeCheck: object number out of range: " + std::to_string(n));
    }
}

TEST_F(ObjectTable, UpdateStreamWithNullDataGivesEmptyData)
{
    Gf_RefR r = f.file()->addObject(Gf_DictR(true));
    // Null data with length 0 still turns the dictionary into a stream, with empty data.
    f.file()->updateStream(r, nullptr, 0);
    EXPECT_TRUE(f.file()->isStreamObject(r));
    EXPECT_EQ(f.decoded(r.getNum()), "");
    const unsigned char data[] = {'a', 'b', 'c'};
    // A second call replaces the data rather than appending.
    f.file()->updateStream(r, data, 3);
    EXPECT_EQ(f.decoded(r.getNum()), "abc");
}

TEST_F(ObjectTable, ResolveAndFinalResolve)
{
    // One level: object 9 holds a reference to 10.
    Gf_ObjectR one = f.object(9);
    ASSERT_EQ(one.getType(), OBJ_REF);
    EXPECT_EQ(one.asRef().getNum(), 10);
    Gf_ObjectR last = f.file()->finalResolve(Gf_RefR(9, 0));
    ASSERT_EQ(last.getType(), OBJ_DICT);
    EXPECT_TRUE(gf_ToBool(last.asDict().getItem("Ten")));

    // The loop 7 to 8 to 7 ends at a reference to 7, reported at Verbose level instead of
    // recursing forever.
    LogCapture cap(true);
    Gf_ObjectR loop = f.file()->finalResolve(Gf_RefR(7, 0));
    ASSERT_EQ(loop.getType(), OBJ_REF);
    EXPECT_EQ(loop.asRef().getNum(), 7);
    EXPECT_TRUE(cap.contains("Circular reference detected!", Gf_LogLevel::Verbose));
}

TEST_F(ObjectTable, DictionaryAccessorsFollowOneLevel)
{
    Gf_DictR d(true);
    d.putItem("Ref", Gf_RefR(5, 0));
    d.putItem("Direct", Gf_NumericR(3));
    // getResolvedDict follows one reference. It returns an empty dictionary for a value that is
    // not a dictionary, and for a missing key.
    Gf_DictR five = d.getResolvedDict(f.file(), "Ref");
    ASSERT_FALSE(five.isEmpty());
    EXPECT_EQ(five.getItem("Five").toInt(), 5);
    EXPECT_EQ(d.getResolved(f.file(), "Direct").toInt(), 3);
    EXPECT_TRUE(d.getResolvedDict(f.file(), "Direct").isEmpty());
    EXPECT_TRUE(d.getResolvedDict(f.file(), "Missing").isEmpty());
    Gf_DictR notADict;
    // An empty dictionary handle throws rather than reporting the key missing.
    EXPECT_THROW(notADict.getResolved(f.file(), "Ref"), PdfException);
}

TEST_F(ObjectTable, UnknownEntryTypeFailsThatObjectOnly)
{
    // Clearing the cached object forces loadObject to consult the unknown type 'x'.
    table()[4].type = 'x';
    table()[4].object = Gf_ObjectR();
    Gf_ObjectR out;
    Gf_Error* err = f.priv()->loadObject(4, 0, &out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(std::string(err->message), "Failed to load object. Error: No object found");
    EXPECT_TRUE(f.file()->resolve(Gf_RefR(4, 0)).isEmpty());
    // The failure stays with object 4; its neighbours still load.
    EXPECT_EQ(f.object(5).asDict().getItem("Five").toInt(), 5);
}

TEST_F(ObjectTable, UpdateDropsTheCachedResource)
{
    // The resource cache of a replaced object is told to forget it.
    struct Probe : Pdf_Resource {
        explicit Probe(bool* gone) : Pdf_Resource(Pdf_ResourceKind::Other), gone_(gone) {}
        ~Probe() override { *gone_ = true; }
        bool* gone_;
    };
    bool gone = false;
    f.file()->resourceManager->byRef[{5, 0}] = Pdf_ResourceR(new Probe(&gone));
    f.file()->updateObject(Gf_RefR(5, 0), Gf_NumericR(1));
    EXPECT_TRUE(gone);
    EXPECT_TRUE(f.file()->resourceManager->byRef.empty());
}

TEST(ResourceManager, RemoveAndPurge)
{
    Pdf_ResourceManager m;
    Pdf_ResourceR kept(new Pdf_Resource(Pdf_ResourceKind::Other));
    m.byName["Kept"] = kept;
    m.byName["Alone"] = Pdf_ResourceR(new Pdf_Resource(Pdf_ResourceKind::Other));
    Gf_ObjectR direct = Gf_DictR(true);
    // byObject is keyed by the raw object pointer and keeps the object alongside its resource.
    m.byObject[direct.get()] = {direct, Pdf_ResourceR(new Pdf_Resource(Pdf_ResourceKind::Other))};
    m.byRef[{3, 0}] = Pdf_ResourceR(new Pdf_Resource(Pdf_ResourceKind::Other));

    // Removing a name that is not present changes nothing.
    m.removeResource(Gf_NameR("Missing"));
    EXPECT_EQ(m.byName.size(), 2u);
    m.removeResource(direct);
    EXPECT_TRUE(m.byObject.empty());
    m.removeResource(Gf_RefR(3, 0));
    EXPECT_TRUE(m.byRef.empty());

    // purgeUnused drops "Alone", held only by the map, but keeps "Kept", whose count of 2 is the
    // map plus the local kept.
    m.purgeUnused();
    ASSERT_EQ(m.byName.size(), 1u);
    EXPECT_EQ(m.byName.begin()->first, "Kept");
    EXPECT_EQ(kept->refCount, 2);
}

namespace {

// A table of n entries, each (by a seeded draw) in use and reachable from the
// catalog, in use but unreachable, listed free (with an arbitrary link and
// generation), or never listed at all; listed entries come in subsections.
std::string sparseTableDocument(unsigned seed, int n, std::vector<int>* reachable)
{
    // A fixed seed makes each draw, and so each table, repeatable across runs on the same library.
    std::srand(seed);
    enum Kind { Unlisted, Free, Unreachable, Reachable };
    std::vector<Kind> kinds(static_cast<size_t>(n), Unlisted);
    std::string keep;
    // Numbers 0 to 2 are not drawn: 1 and 2 are forced reachable below, and 0 heads the free
    // chain.
    for (int i = 3; i < n; ++i) {
        kinds[static_cast<size_t>(i)] = static_cast<Kind>(std::rand() % 4);
        if (kinds[static_cast<size_t>(i)] == Reachable) {
            keep += " " + std::to_string(i) + " 0 R";
            reachable->push_back(i);
        }
    }
    kinds[1] = kinds[2] = Reachable;
    reachable->insert(reachable->begin(), {1, 2});
    PdfBuilder b;
    std::map<int, int64_t> offsets;
    offsets[1] = b.object(1, "<< /Type /Catalog /Pages 2 0 R /Keep [" + keep + " ] >>");
    offsets[2] = b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (int i = 3; i < n; ++i)
        if (kinds[static_cast<size_t>(i)] >= Unreachable) offsets[i] = b.object(i, "(object " + std::to_string(i) + ")");
    std::string xref = "xref\n0 1\n0000000000 65535 f \n";
    // Runs of consecutive listed entries become one subsection each; an Unlisted number ends a
    // run.
    for (int i = 1; i < n;) {
        if (kinds[static_cast<size_t>(i)] == Unlisted) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && kinds[static_cast<size_t>(end)] != Unlisted) ++end;
        xref += std::to_string(i) + " " + std::to_string(end - i) + "\n";
        for (; i < end; ++i) {
            char line[32];
            if (kinds[static_cast<size_t>(i)] == Free)
                std::snprintf(line, sizeof line, "%010d %05d f \n", std::rand() % n, std::rand() % 5);
            else
                std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offsets[i]));
            xref += line;
        }
    }
    int64_t at = static_cast<int64_t>(b.text().size());
    b.raw(xref + "trailer\n<< /Size " + std::to_string(n) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(at) +
          "\n%%EOF\n");
    return b.text();
}

}  // namespace

// Garbage collection leaves the table exactly as deleting every unreachable
// entry one by one (in ascending order) does: types, generations and the
// links of the entries it touched.
TEST(GarbageCollection, EqualsDeletingEachUnreachableEntry)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<int> reachable;
        std::string bytes = sparseTableDocument(seed, 300, &reachable);
        MemFile collected(bytes), oneByOne(bytes);
        ASSERT_NO_THROW(collected.open());
        ASSERT_NO_THROW(oneByOne.open());
        ASSERT_TRUE(collected.loadError().empty()) << collected.loadError();

        // A null return means the collection reported no error.
        ASSERT_EQ(collected.file()->removeUnreferencedObjects(), nullptr);
        std::vector<Pdf_XrefEntry>& reference = oneByOne.priv()->table;
        int removed = 0;
        // The reference file deletes, in ascending order, every entry not reachable and not
        // already free or deleted.
        for (size_t i = 1; i < reference.size(); ++i) {
            bool keep = std::find(reachable.begin(), reachable.end(), static_cast<int>(i)) != reachable.end();
            if (keep || reference[i].type == 'f' || reference[i].type == 'd') continue;
            oneByOne.file()->removeObject(static_cast<unsigned>(i), 0);
            ++removed;
        }
        // Ensures the draw gave the comparison plenty of deletions to check.
        EXPECT_GT(removed, 100);

        std::vector<Pdf_XrefEntry>& table = collected.priv()->table;
        ASSERT_EQ(table.size(), reference.size());
        for (size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(table[i].type, reference[i].type);
            EXPECT_EQ(table[i].generation, reference[i].generation);
            // Links are compared only for deleted entries; those are what the collector and
            // removeObject both rewrite.
            if (reference[i].type == 'd') {
                EXPECT_EQ(table[i].offset, reference[i].offset);
            }
        }
        // Every reachable object must still load after collection.
        for (int kept : reachable) EXPECT_FALSE(collected.object(kept).isEmpty());
        // A second collection finds nothing more to remove.
        ASSERT_EQ(collected.file()->removeUnreferencedObjects(), nullptr);
        for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].type, reference[i].type);
    }
}
