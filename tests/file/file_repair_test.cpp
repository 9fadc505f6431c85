// Damaged and hostile files: the repair scan, the one-off search for a
// misplaced object after opening (edits in memory survive it), wrong stream
// lengths on reading and saving, and structures that must neither loop nor
// exhaust the stack.
#include <gtest/gtest.h>

#include <algorithm>

#include "file/file_save.h"
#include "file_fixture.h"
#include "support/log_capture.h"
#include "support/pdf_builder.h"

using namespace file_test;

namespace {

// Every object of the sample document reads the same in both files.
void expectSameObjects(MemFile& expected, MemFile& actual)
{
    // Compares the ten objects of the sample document by value, then the decoded data of its
    // streams 4, 6 and 10.
    for (int n = 1; n <= 10; ++n) {
        std::string why;
        EXPECT_TRUE(sameValue(expected.object(n), actual.object(n), &why)) << "object " << n << ": " << why;
    }
    for (int n : {4, 6, 10}) EXPECT_EQ(expected.decoded(n), actual.decoded(n)) << "stream " << n;
}

// Erases the last table, from "xref" up to "trailer", but keeps the trailer and startxref. The
// table can no longer be read, so opening must rebuild it.
std::string withoutXrefSection(std::string text)
{
    size_t xref = text.rfind("xref\n0 ");
    size_t trailer = text.find("trailer", xref);
    text.erase(xref, trailer - xref);
    return text;
}

// Offsets of the cross-reference table's entry lines.
size_t xrefLine(const std::string& text, int num)
{
    // This assumes a single subsection starting at 0 with 20-byte entries. Entry num begins num ×
    // 20 bytes after the line following "xref"; for example, entry 7 starts 140 bytes in.
    size_t xref = text.rfind("\nxref\n");
    size_t firstEntry = text.find('\n', xref + 6) + 1;  // after "0 N"
    return firstEntry + static_cast<size_t>(num) * 20;
}

std::string pointEntryAt(std::string text, int num, int64_t offset)
{
    // Only the ten offset digits are overwritten, so the entry keeps its 20 bytes and no other
    // entry moves.
    char line[16];
    std::snprintf(line, sizeof line, "%010lld", static_cast<long long>(offset));
    text.replace(xrefLine(text, num), 10, line);
    return text;
}

// Writes the whole file into a memory stream and returns its bytes, so a test can reopen the saved
// result.
std::string saveToMemory(Pdf_File* file)
{
    streams::MemoryOutputStream out;
    file->priv->saveXref(&out, nullptr);
    return out.data();
}

}  // namespace

// ---- repair ----

TEST(Repair, JunkAfterHeaderKeepsEveryObject)
{
    MemFile good(sampleDocument());
    good.open();
    std::string text = sampleDocument();
    // 137 'J' bytes and a newline after the header shift every object by 138 bytes, so each table
    // offset points 138 bytes too early.
    text.insert(text.find('\n') + 1, std::string(137, 'J') + "\n");
    MemFile f(text);
    ASSERT_NO_THROW(f.open());
    expectSameObjects(good, f);
}

TEST(Repair, MissingXrefSectionIsRebuilt)
{
    MemFile good(sampleDocument());
    good.open();
    MemFile f(withoutXrefSection(sampleDocument()));
    ASSERT_NO_THROW(f.open());
    // A non-empty load error while open succeeds means the damage was noted and the file was
    // rebuilt.
    EXPECT_NE(f.loadError(), "");
    EXPECT_TRUE(f.file()->isRepaired());
    expectSameObjects(good, f);
    Gf_DictR trailer = f.file()->getTrailer();
    // 11 is the highest object number, 10, plus one.
    EXPECT_EQ(trailer.getItem("Size").toInt(), 11);
    EXPECT_EQ(trailer.getItem("Root").asRef().getNum(), 1);
    EXPECT_EQ(trailer.getItem("Info").asRef().getNum(), 8);
    // Each offset is the position before the number token: at most the
    // white space and comment before the header lie between.
    for (int n = 1; n <= 10; ++n) {
        int64_t found = f.priv()->table[static_cast<size_t>(n)].offset;
        int64_t real = good.priv()->table[static_cast<size_t>(n)].offset;
        EXPECT_LE(found, real) << n;
        EXPECT_GE(found, 8) << n;
        EXPECT_EQ(f.priv()->table[static_cast<size_t>(n)].type, 'n') << n;
    }
    // The free chain starts at entry 0 with generation 65535.
    EXPECT_EQ(f.priv()->table[0].type, 'f');
    EXPECT_EQ(f.priv()->table[0].generation, 65535);
}

TEST(Repair, LaterDuplicateWinsAndSecondCatalogIsRoot)
{
    // No table is written, so the repair scan reads the objects in file order and must keep the
    // later of the two object 5s.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Which (first) >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.object(5, "(old five)");
    b.object(5, "(new five)");
    b.object(6, "<< /Type /Catalog /Pages 2 0 R /Which (second) >>");
    b.object(7, "<< /Producer (p) /Creator (c) >>");  // no /Title: not the info dictionary
    // The false argument is the same switch the withXref loops pass; here it leaves the file to
    // the repair scan.
    MemFile f(b.finish("/Root 1 0 R", false));
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.object(5).asString().getBytes(), "new five");
    // The trailer names 1, but the repair takes the later catalog, 6.
    EXPECT_EQ(f.file()->getTrailer().getItem("Root").asRef().getNum(), 6);
    EXPECT_FALSE(f.file()->getTrailer().hasItem("Info"));
}

// An object stream's member that a later update writes again as a plain
// object is the later one, also when the stream stands after an older plain
// copy; a member written plain only before the stream is the stream's.
TEST(Repair, LaterPlainObjectReplacesTheObjectStreamsCopy)
{
    // Offsets count from /First: "(five in stm) " is 14 bytes and "(six in stm) " is 13, so six
    // starts at 14 and seven at 27.
    const std::string members = "5 0 6 14 7 27 ";
    const std::string data = members + "(five in stm) (six in stm) (seven in stm)";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Object 6 is written plain before the stream and object 5 after it; the expectations below
    // show that file order decides which copy is kept.
    b.object(6, "(six before)");
    b.stream(3, "/Type /ObjStm /N 3 /First " + std::to_string(members.size()), data);
    b.object(5, "(five after)");
    MemFile f(b.finish("/Root 1 0 R", false));
    ASSERT_NO_THROW(f.open());
    ASSERT_TRUE(f.file()->isRepaired());
    EXPECT_EQ(f.priv()->table[5].type, 'n');
    EXPECT_EQ(f.object(5).asString().getBytes(), "five after");
    EXPECT_EQ(f.priv()->table[6].type, 'o');
    EXPECT_EQ(f.object(6).asString().getBytes(), "six in stm");
    EXPECT_EQ(f.object(7).asString().getBytes(), "seven in stm");
}

// A dictionary without ">>" and "endobj" ends before the next object's
// header, which the table reader and the repair scan both read: before the
// catalog or after it, with a table and without one.
TEST(Repair, DictionaryLeftOpenLeavesTheNextObject)
{
    // Three ways of leaving the dictionary open, each placed before or after the catalog, with and
    // without a table: twelve cases.
    for (const char* broken : {"<< /Producer (x) junk", "<< /Producer (x)", "<< /Producer (x) /Count 1"}) {
        for (bool before : {true, false}) {
            for (bool withTable : {true, false}) {
                SCOPED_TRACE(std::string(broken) + (before ? ", before" : ", after") + " the catalog" +
                             (withTable ? ", with a table" : ", without a table"));
                std::vector<std::pair<int, std::string>> objects = {
                    {1, "<< /Type /Catalog /Pages 2 0 R /Info 4 0 R >> endobj"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >> endobj"},
                    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj"},
                };
                // Object 4 goes at the front, or right after the catalog.
                objects.insert(before ? objects.begin() : objects.begin() + 1, {4, broken});
                const std::string text = test_support::pdfOfObjectsAsWritten(objects, "/Root 1 0 R", withTable);
                // Collects the log lines each broken file produces.
                LogCapture quiet;
                MemFile f(text);
                ASSERT_NO_THROW(f.open());
                // With a table, the open dictionary alone does not make the loader repair the
                // file.
                EXPECT_EQ(f.file()->isRepaired(), !withTable);
                EXPECT_EQ(std::string(f.object(1).asDict().getItem("Type").asName().toName()), "Catalog");
                EXPECT_EQ(f.object(2).asDict().getItem("Count").toInt(), 1);
                EXPECT_EQ(std::string(f.object(3).asDict().getItem("Type").asName().toName()), "Page");
                EXPECT_EQ(f.object(4).asDict().getItem("Producer").asString().getBytes(), "x");
            }
        }
    }
}

TEST(Repair, NoCatalogFails)
{
    PdfBuilder b;
    b.object(1, "<< /Type /Pages /Kids [] /Count 0 >>");
    MemFile f(b.finish("", false));
    try {
        // repair() is called directly so its exception reaches the test instead of being handled
        // inside open.
        f.repair();
        FAIL() << "repaired a file without catalog";
    } catch (const PdfException& e) {
        EXPECT_NE(std::string(e.what()).find("Syntax Error: could not find catalog"), std::string::npos);
    }
}

TEST(Repair, ObjectStreamsAreEntered)
{
    // "<< /In 5 >> " is 12 bytes, so object 6 starts at offset 12 from /First.
    std::string members = "5 0 6 12 ";
    std::string data = members + "<< /In 5 >> (string six)";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/Type /ObjStm /N 2 /First " + std::to_string(members.size()), data);
    MemFile f(b.finish("/Root 1 0 R", false));
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.priv()->table[5].type, 'o');
    EXPECT_EQ(f.priv()->table[6].generation, 0);  // the index is no generation
    EXPECT_EQ(f.object(5).asDict().getItem("In").toInt(), 5);
    EXPECT_EQ(f.object(6).asString().getBytes(), "string six");
}

// Without an object of /Type /Catalog the repair takes the catalog the
// trailer names.
TEST(Repair, CatalogNamedByTheTrailer)
{
    const std::string pages = "<< /Type /Pages /Kids [] /Count 0 >>";
    // An empty catalog string leaves object 1 out, so the trailer can name a number that does not
    // exist.
    auto build = [&](const std::string& catalog, const std::string& trailer) {
        PdfBuilder b;
        if (!catalog.empty()) b.object(1, catalog);
        b.object(2, pages);
        return b.finish(trailer, false);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases = {
        {"catalog_without_type", build("<< /Pages 2 0 R >>", "/Root 1 0 R")},
        {"catalog_of_another_type", build("<< /Type /Catalogue /Pages 2 0 R >>", "/Root 1 0 R")},
        {"named_by_a_cross_reference_stream", [&] {
             PdfBuilder b;
             b.object(1, "<< /Pages 2 0 R >>");
             b.object(2, pages);
             // "damaged" is no valid record data, so the file is repaired, yet the stream's
             // dictionary still carries /Root 1 0 R.
             b.stream(3, "/Type /XRef /Size 4 /W [1 2 1] /Root 1 0 R", "damaged");
             return b.finish("", false);
         }()},
        // A stray "<" makes a hex string of the trailer for the token scan.
        {"direct_catalog_in_a_hidden_trailer", [&] {
             PdfBuilder b;
             b.raw("<\ntrailer\n<< /Root << /Pages 2 0 R >> >>\n");
             b.object(2, pages);
             std::string text = b.text();
             // startxref 0 points at the start of the file, where no table stands.
             return text + "startxref\n0\n%%EOF\n";
         }()},
        // No "%PDF" header: the first object stands at offset 0.
        {"header_of_another_kind", [&] {
             std::string text = build("<< /Type /Catalog /Pages 2 0 R >>", "/Root 1 0 R");
             return text.replace(0, text.find("1 0 obj"), "%FDF-1.2\n");
         }()},
    };
    // Each case must open through repair and end with a /Root that resolves to a dictionary whose
    // /Pages is 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(c.text);
        ASSERT_NO_THROW(f.open());
        EXPECT_TRUE(f.file()->isRepaired());
        Gf_RefR root = f.file()->getTrailer().getItem("Root").asRef();
        ASSERT_TRUE(root);
        Gf_DictR catalog = f.file()->resolve(root).asDict();
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog.getItem("Pages").asRef().getNum(), 2);
        EXPECT_EQ(f.object(2).asDict().getItem("Type").asName().toName(), std::string("Pages"));
    }
}

TEST(Repair, NoCatalogAnywhereStillFails)
{
    PdfBuilder b;
    b.object(1, "<< /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The only dictionary that could be a catalog is named by /Info, not /Root, and has no /Type,
    // so opening must still throw.
    MemFile f(b.finish("/Info 1 0 R", false));
    EXPECT_THROW(f.open(), PdfException);
}

// An update whose section lists the whole table again, its subsection
// starting at 1 where 0 was meant: each offset is filed under the next number
// and object 1 is listed as free, while the older section is sound.
std::string updateOneNumberOff(const std::string& text, MemFile& good)
{
    // The appended subsection starts at 1 but begins with the free line meant for 0, so the offset
    // of object n is filed under n + 1. For example, object 1's offset is listed as entry 2, and
    // object 1 is listed as free. /Size is one larger to cover the shifted numbers, and /Prev
    // chains to the sound section.
    std::string out = text;
    size_t size = good.priv()->table.size();
    size_t section = out.size();
    out += "xref\n1 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (size_t n = 1; n < size; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(good.priv()->table[n].offset));
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root 1 0 R /Info 8 0 R /Prev " +
           std::to_string(good.priv()->startxref) + " >>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
    return out;
}

TEST(Repair, SubsectionOneNumberOffIsRebuilt)
{
    MemFile good(sampleDocument());
    good.open();
    MemFile f(updateOneNumberOff(sampleDocument(), good));
    ASSERT_NO_THROW(f.open());
    // The loader detects the shift by finding a different number at the header the table points
    // to.
    EXPECT_NE(f.loadError().find("object 1 found where the table puts object 2"), std::string::npos)
        << f.loadError();
    EXPECT_TRUE(f.file()->isRepaired());
    expectSameObjects(good, f);
}

// ---- wrong stream lengths ----

TEST(StreamLength, WrongLengthsReadAndSaveTheRealData)
{
    // Each stream gets a wrong /Length: 5 is too short for the deflated data of 3; 5000 runs past
    // the end for 4; 5 has none; 6 names object 7 holding 3; and 8 is negative.
    std::string content = deflate("BT /F1 9 Tf (length test) Tj ET\n");
    std::string plain = "0123456789";
    auto build = [&](bool withXref) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 /Short 3 0 R /Long 4 0 R /Missing 5 0 R /Ind 6 0 R /Neg 8 0 R >>");
        b.stream(3, "/Filter /FlateDecode", content, "5");
        b.stream(4, "", plain, "5000");
        b.object(5, "<< >>\nstream\n" + plain + "\nendstream");
        b.stream(6, "", plain, "7 0 R");
        b.object(7, "3");
        b.stream(8, "", plain, "-5");
        return b.finish("/Root 1 0 R", withXref);
    };
    for (bool withXref : {true, false}) {
        SCOPED_TRACE(withXref ? "read through the table" : "read after the repair scan");
        MemFile f(build(withXref));
        ASSERT_NO_THROW(f.open());
        // The full content decodes even though /Length 5 cuts it short, so a short /Length is not
        // trusted.
        EXPECT_EQ(f.decoded(3), "BT /F1 9 Tf (length test) Tj ET\n");
        // Without a usable /Length the data runs up to "endstream", the end
        // of line before it included.
        EXPECT_EQ(f.decoded(4), plain + "\n");
        EXPECT_EQ(f.decoded(5), plain + "\n");
        EXPECT_EQ(f.decoded(6), plain + "\n");
        EXPECT_EQ(f.decoded(8), plain + "\n");

        // The saved copy must read without error, which needs a /Length that matches the real
        // data.
        std::string saved = saveToMemory(f.file());
        MemFile copy(saved);
        ASSERT_NO_THROW(copy.open());
        EXPECT_EQ(copy.loadError(), "");
        EXPECT_EQ(copy.decoded(3), f.decoded(3));
        for (int n : {4, 5, 6, 8}) {
            // The data the reader kept is the ten digits plus the newline before "endstream", so
            // the written /Length is 11.
            EXPECT_EQ(copy.raw(n), plain + "\n") << n;
            Gf_ObjectR length = copy.file()->resolve(copy.object(n).asDict().getItem("Length"));
            EXPECT_EQ(length.toInt(), static_cast<int>(plain.size() + 1)) << n;
        }
        // When qpdf is installed, it checks the saved file as well.
        if (haveTool("qpdf")) {
            TempDir dir;
            writeFile(dir.file("saved.pdf"), saved);
            std::string out;
            EXPECT_EQ(run("qpdf --check " + shellQuote(dir.file("saved.pdf")), &out), 0) << out;
        }
    }
}

// ---- misplaced objects after opening ----

TEST(Relocation, MisplacedObjectIsFoundAndEditsSurvive)
{
    // The table's entry for object 7 points at object 5's header.
    std::string text = sampleDocument();
    MemFile good(text);
    good.open();
    // The table entry for object 7 points at object 5's header. Opening does not notice this; the
    // object is looked for only when it is asked for.
    text = pointEntryAt(text, 7, good.priv()->table[5].offset);
    MemFile f(text);
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.loadError(), "");

    // Edits before the misplaced object is asked for.
    Gf_RefR added = f.file()->addObject(Gf_StringR(std::string("new object")));
    f.file()->updateObject(Gf_RefR(3, 0), Gf_StringR(std::string("replaced page")));
    f.file()->removeObject(9, 0);
    size_t size = f.file()->tableSize();

    std::string why;
    EXPECT_TRUE(sameValue(f.object(7), good.object(7), &why)) << why;
    EXPECT_FALSE(f.file()->isRepaired());
    // The table keeps the size it had after the edits, so the search did not rebuild it.
    EXPECT_EQ(f.file()->tableSize(), size);
    EXPECT_EQ(f.file()->resolve(added).asString().getBytes(), "new object");
    EXPECT_EQ(f.object(3).asString().getBytes(), "replaced page");
    // Removed entries carry 'd' and updated ones 'a', and the search must leave both as they were.
    EXPECT_EQ(f.priv()->table[9].type, 'd');
    EXPECT_EQ(f.priv()->table[3].type, 'a');

    // Garbage collection and saving keep them too.
    Gf_DictR catalog = f.object(1).asDict();
    // Linking the added object from the catalog keeps it reachable, so garbage collection must not
    // remove it.
    catalog.putItem("Added", added);
    ASSERT_EQ(f.file()->removeUnreferencedObjects(), nullptr);
    EXPECT_EQ(f.file()->resolve(added).asString().getBytes(), "new object");
    MemFile copy(saveToMemory(f.file()));
    ASSERT_NO_THROW(copy.open());
    EXPECT_EQ(copy.file()->resolve(copy.object(1).asDict().getItem("Added")).asString().getBytes(), "new object");
}

TEST(Relocation, EncryptedFileKeepsItsHandlers)
{
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir;
    writeFile(dir.file("src.pdf"), sampleDocument());
    // Exit status 0 is required here, so qpdf warnings fail the test.
    ASSERT_EQ(run("qpdf --encrypt U O 128 --use-aes=y -- " + shellQuote(dir.file("src.pdf")) + " " +
                  shellQuote(dir.file("aes.pdf"))),
              0);
    std::string text = readFile(dir.file("aes.pdf"));
    MemFile good(text);
    good.open("U");
    // Point the info dictionary's entry (its strings are encrypted) at the
    // catalog's header.
    int info = good.file()->getTrailer().getItem("Info").asRef().getNum();
    int root = good.file()->getTrailer().getItem("Root").asRef().getNum();
    ASSERT_GT(info, 0);
    // The info dictionary's entry points at the catalog's header, so reading the info dictionary
    // needs the search and decryption together.
    MemFile f(pointEntryAt(text, info, good.priv()->table[static_cast<size_t>(root)].offset));
    ASSERT_NO_THROW(f.open("U"));
    Pdf_Crypt* reader = f.file()->readCrypt;
    Pdf_Crypt* writer = f.file()->writeCrypt;
    ASSERT_NE(reader, nullptr);
    // The catalog is changed in memory before the misplaced info dictionary is looked up.
    f.file()->updateObject(Gf_RefR(root, 0), Gf_NumericR(3));
    std::string why;
    EXPECT_TRUE(sameValue(f.object(info), good.object(info), &why)) << why;
    Gf_DictR infoDict = f.object(info).asDict();
    ASSERT_FALSE(infoDict.isEmpty());
    EXPECT_EQ(infoDict.getItem("Producer").asString().getBytes(), "file tests");
    // The search must keep the same read and write handlers rather than set up new ones.
    EXPECT_EQ(f.file()->readCrypt, reader);
    EXPECT_EQ(f.file()->writeCrypt, writer);
    EXPECT_EQ(f.object(root).toInt(), 3);
}

TEST(Relocation, ObjectThatIsNowhereFailsAlone)
{
    std::string text = sampleDocument();
    MemFile good(text);
    good.open();
    // Object 7's entry points at object 5, and no object 7 exists anywhere.
    size_t at = text.find("7 0 obj");
    // Renaming "7 0 obj" to "77 0 obj" leaves no object 7 anywhere, and the entry points one byte
    // past object 5's start, at no header.
    text.replace(at, 7, "77 0 obj");
    MemFile f(pointEntryAt(text, 7, good.priv()->table[5].offset + 1));
    ASSERT_NO_THROW(f.open());
    // Only object 7 fails; object 5 next to that position still reads.
    EXPECT_TRUE(f.object(7).isEmpty());
    EXPECT_EQ(f.object(5).asDict().getItem("Rotate").toInt(), 90);
}

// ---- object streams are decoded once ----

TEST(ObjectStreams, DecodedOncePerLoad)
{
    // Fifty members, numbered 10 to 59, with offsets counted from /First; each body ends with a
    // space.
    std::string members;
    std::string bodies;
    for (int i = 0; i < 50; ++i) {
        members += std::to_string(10 + i) + " " + std::to_string(bodies.size()) + " ";
        bodies += "<< /Member " + std::to_string(10 + i) + " >> ";
    }
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/Type /ObjStm /N 50 /First " + std::to_string(members.size()) + " /Filter /FlateDecode",
             deflate(members + bodies));
    MemFile f(b.finish("/Root 1 0 R", false));
    ASSERT_NO_THROW(f.open());
    // Recording starts after open, so only decodes caused by the fifty lookups below are counted.
    LogCapture cap(true);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(f.object(10 + i).asDict().getItem("Member").toInt(), 10 + i);
    long decodes = std::count_if(cap.lines.begin(), cap.lines.end(), [](const LogCapture::Line& l) {
        return l.text.find("loadobjstm") != std::string::npos;
    });
    // One "loadobjstm" line means the stream was decoded once and served all fifty members.
    EXPECT_EQ(decodes, 1);
}

// ---- hostile structures ----

TEST(Hostile, PrevLoopIsReadOnce)
{
    std::string text = sampleDocument();
    size_t sx = text.rfind("startxref");
    // The text between "startxref\n" and the next newline is the table's own offset, so /Prev
    // points the section back at itself.
    std::string offset = text.substr(sx + 10, text.find('\n', sx + 10) - sx - 10);
    text.replace(text.rfind("/Info 8 0 R"), 11, "/Info 8 0 R /Prev " + offset);
    MemFile f(text);
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.loadError(), "");
    EXPECT_EQ(f.object(7).asDict().getItem("BaseFont").asName().toName(), std::string("Helvetica"));
}

TEST(Hostile, HugeSizeFallsBackToRepair)
{
    // Beyond the hard limit, and beyond what a file of a few kilobytes may
    // number (which would cost a table of hundreds of megabytes).
    for (const char* size : {"2147483647", "5000000"}) {
        std::string text = sampleDocument();
        // "/Size 11" is exactly 8 bytes long, and so is its replacement's prefix.
        text.replace(text.rfind("/Size 11"), 8, std::string("/Size ") + size);
        MemFile f(text);
        ASSERT_NO_THROW(f.open()) << size;
        EXPECT_NE(f.loadError().find("Size"), std::string::npos) << size;
        // After the fallback the table is sized from the objects found, numbers 0 to 10.
        EXPECT_EQ(f.file()->tableSize(), 11u) << size;
    }
}

TEST(Hostile, HeaderWithHugeNumberIsSkipped)
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Objects numbered 2000000000 and -5 are skipped by the scan, so the table holds only 0 to 2.
    b.raw("2000000000 0 obj\n<< /Huge true >>\nendobj\n-5 0 obj\n(negative)\nendobj\n");
    MemFile f(b.finish("/Root 1 0 R", false));
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.file()->tableSize(), 3u);
}

TEST(Hostile, NestedArraysFailThatObject)
{
    for (bool withXref : {true, false}) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /Deep 3 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        // 100000 nested '[' in object 3, and in object 4 inside two dictionaries; object 3 fails
        // without stopping the open.
        b.object(3, std::string(100000, '['));
        b.object(4, "<< /Deep << /Deeper " + std::string(100000, '[') + " >> >>");
        b.object(5, "(after)");
        MemFile f(b.finish("/Root 1 0 R", withXref));
        ASSERT_NO_THROW(f.open());
        EXPECT_TRUE(f.object(3).isEmpty());
        // Object 5 after the deep objects still reads.
        EXPECT_EQ(f.object(5).asString().getBytes(), "after");
    }
}

namespace {

// A file whose cross-reference stream (object 9) is built from the records.
std::string withXrefStream(PdfBuilder& b, const std::string& records, const std::string& extra)
{
    // The stream's header position is the offset that startxref must point to.
    int64_t at = static_cast<int64_t>(b.text().size());
    // /W [1 2 1] matches the four bytes of record(), and /Size 10 covers numbers 0 to 9.
    b.stream(9, "/Type /XRef /Size 10 /W [1 2 1] /Root 1 0 R " + extra, records);
    b.text() += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return b.text();
}

// Builds a type byte, field 2 as two big-endian bytes, then field 3; for example, record(1, 300,
// 0) gives 01 01 2C 00.
std::string record(int type, int f2, int f3)
{
    std::string r;
    r.push_back(static_cast<char>(type));
    r.push_back(static_cast<char>((f2 >> 8) & 0xff));
    r.push_back(static_cast<char>(f2 & 0xff));
    r.push_back(static_cast<char>(f3));
    return r;
}

}  // namespace

TEST(Hostile, NegativeIndexIsRejected)
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string recs;
    // Ten records of type 1 at offset 0, under an /Index whose first number is -5.
    for (int i = 0; i < 10; ++i) recs += record(1, 0, 0);
    MemFile f(withXrefStream(b, recs, "/Index [-5 10]"));
    ASSERT_NO_THROW(f.open());
    EXPECT_NE(f.loadError(), "");
    // The catalog must still read after the stream is rejected.
    EXPECT_EQ(f.object(1).asDict().getItem("Type").asName().toName(), std::string("Catalog"));
}

TEST(Hostile, SelfContainingObjectStream)
{
    // Object stream 5 lists itself and object 6; the table places both in 5.
    std::string members = "5 0 6 10 ";
    // "(five)" plus four spaces is 10 bytes, so "(six)" starts at offset 10.
    std::string data = members + "(five)    (six)";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int64_t off5 = b.stream(5, "/Type /ObjStm /N 2 /First " + std::to_string(members.size()), data);
    // A second object stream 7 that names 8, stored in 7 as well, and 8 in 7.
    int64_t off7 = b.stream(7, "/Type /ObjStm /N 1 /First 4 /Length 8 0 R", "8 0 (eight)");
    // Records for 0 to 9: 0 is free, 1 and 2 are plain, 3 and 4 are free, 5 and 6 are in stream 5,
    // and 7 and 8 are in stream 7.
    std::string recs = record(0, 0, 255) + record(1, static_cast<int>(b.offsetOf(1)), 0) +
                       record(1, static_cast<int>(b.offsetOf(2)), 0) + record(0, 0, 0) + record(0, 0, 0) +
                       record(2, 5, 0) + record(2, 5, 1) + record(2, 7, 0) + record(2, 7, 0) + record(1, 0, 0);
    (void)off5;
    (void)off7;
    MemFile f(withXrefStream(b, recs, ""));
    ASSERT_NO_THROW(f.open());
    // Each self-referring entry fails without a loop, and the catalog still loads.
    EXPECT_TRUE(f.object(5).isEmpty());
    EXPECT_TRUE(f.object(6).isEmpty());
    EXPECT_TRUE(f.object(7).isEmpty());
    EXPECT_TRUE(f.object(8).isEmpty());
    EXPECT_EQ(f.object(1).asDict().getItem("Type").asName().toName(), std::string("Catalog"));
}

TEST(Hostile, ObjectStreamsListedInsideEachOtherDoNotStopTheSave)
{
    // The table puts object stream 5 inside object 6, and 6 inside 5 (as
    // qpdf's xref-compressed-in-compressed.pdf does): neither loads, nor does
    // object 7 stored in 5. Collection and save go on without them; the
    // objects that read are written, the three others as free entries.
    std::string members = "6 0 7 6 ";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.stream(4, "", "0 0 1 rg 10 10 50 50 re f");
    b.stream(5, "/Type /ObjStm /N 2 /First " + std::to_string(members.size()), members + "<< >> (seven)");
    std::string recs = record(0, 0, 255);
    for (int n = 1; n <= 4; ++n) recs += record(1, static_cast<int>(b.offsetOf(n)), 0);
    // Records continue with 5 in stream 6, 6 and 7 in stream 5, and 8 free.
    recs += record(2, 6, 0) + record(2, 5, 0) + record(2, 5, 1) + record(0, 0, 0) + record(1, 0, 0);
    MemFile f(withXrefStream(b, recs, ""));
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.file()->removeUnreferencedObjects(), nullptr);
    EXPECT_TRUE(f.object(7).isEmpty());
    std::string saved;
    ASSERT_NO_THROW(saved = saveToMemory(f.file()));
    MemFile again(saved);
    ASSERT_NO_THROW(again.open());
    EXPECT_TRUE(again.loadError().empty()) << again.loadError();
    EXPECT_EQ(again.decoded(4), "0 0 1 rg 10 10 50 50 re f");
    EXPECT_EQ(again.object(3).asDict().getItem("Type").asName().toName(), std::string("Page"));
    // The three unreadable objects must not appear as in-use plain objects in the saved table.
    for (int n : {5, 6, 7}) EXPECT_NE(again.priv()->table[static_cast<size_t>(n)].type, 'n') << n;
}

TEST(Hostile, StreamLengthInsideItself)
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // /Length names the stream itself, so it cannot be resolved; the data runs to "endstream",
    // including the newline before it.
    b.stream(3, "", "selfish", "3 0 R");
    MemFile f(b.finish());
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.decoded(3), "selfish\n");
}

TEST(Hostile, ManyStreamsWithoutEndstream)
{
    // Every stream's data would run to the end of the file: each byte is
    // searched once, not once per stream.
    for (bool withXref : {true, false}) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        // 20000 streams, each with "xx" as data, a /Length far past the end of the file, and no
        // "endstream".
        for (int i = 3; i < 20003; ++i) b.object(i, "<< /Length 999999 >>\nstream\nxx");
        MemFile f(b.finish("/Root 1 0 R", withXref));
        ASSERT_NO_THROW(f.open());
        size_t total = 0;
        for (int i = 3; i < 20003; ++i) total += f.decoded(i).size();
        EXPECT_GT(total, 0u);
        // The last stream's data starts with its own "xx".
        EXPECT_EQ(f.decoded(20002).substr(0, 2), "xx");
    }
}
