// Stream objects (filter records, raw and decoded data, new deflated and
// embedded-file streams, file dates) and the details of reading
// cross-reference data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "file_fixture.h"
#include "support/log_capture.h"

using namespace file_test;

namespace {

Gf_DictR parseDict(const std::string& text)
{
    return parseValue(text).asDict();
}

}  // namespace

// ---- filter records ----

TEST(FilterRecords, ReadFromDictionaries)
{
    struct Case {
        const char* dict;
        size_t count;
        // Expected state of the last record in the list, which is the only record checked here;
        // count is the number of records the whole /Filter yields.
        bool predictorOn;  // of the last record
        int predictor;
        int columns;
    };
    // Row 2: Predictor 1 reads back as predictor off, with Columns at 1 instead of the 5 given.
    // Row 4: a single filter name paired with a /DecodeParms array leaves the predictor off. Row
    // 5: the short keys /F, /Fl and /DP are read like the long ones. Row 6: /Crypt yields no
    // record, so two names give one. Row 7: no /Filter gives an empty list.
    const Case cases[] = {
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", 1, true, 12, 5},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 5 >> >>", 1, false, 1, 1},
        {"<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 2 >>] >>", 2, true, 2, 1},
        {"<< /Filter /FlateDecode /DecodeParms [<< /Predictor 12 >>] >>", 1, false, 1, 1},
        {"<< /F /Fl /DP << /Predictor 15 /Columns 3 >> >>", 1, true, 15, 3},
        {"<< /Filter [/Crypt /FlateDecode] >>", 1, false, 1, 1},
        {"<< /Length 3 >>", 0, false, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<Pdf_FilterSpec> specs = pdf_ReadFilterList(parseDict(c.dict), nullptr);
        ASSERT_EQ(specs.size(), c.count) << c.dict;
        // An empty list has no last record to inspect.
        if (c.count == 0) continue;
        const Pdf_FilterSpec& last = specs.back();
        EXPECT_EQ(last.predictorOn, c.predictorOn) << c.dict;
        EXPECT_EQ(last.Predictor, c.predictor) << c.dict;
        EXPECT_EQ(last.Columns, c.columns) << c.dict;
        // Colors and BitsPerComponent keep their defaults of 1 and 8 in every row, predictor or
        // not.
        EXPECT_EQ(last.Colors, 1) << c.dict;
        EXPECT_EQ(last.BitsPerComponent, 8) << c.dict;
    }
    // Passing a number where a dictionary is expected throws, rather than yielding an empty list.
    EXPECT_THROW(pdf_ReadFilterList(Gf_NumericR(1), nullptr), PdfException);
}

TEST(FilterRecords, FaxDctAndJpxParameters)
{
    // The fax, DCT and LZW parameters come from the first argument; the second argument is left
    // empty for them.
    Pdf_FilterSpec fax = pdf_MakeFilterSpec(
        parseValue("<< /K -1 /Columns 100 /Rows 20 /BlackIs1 true /EndOfBlock false >>"), Gf_ObjectR(), nullptr,
        "CCITTFaxDecode");
    EXPECT_EQ(fax.K, -1);
    EXPECT_EQ(fax.faxColumns, 100);
    EXPECT_EQ(fax.Rows, 20);
    EXPECT_TRUE(fax.BlackIs1);
    EXPECT_FALSE(fax.EndOfBlock);

    // The short filter names "DCT" and "LZW" are given here rather than the full decode names.
    Pdf_FilterSpec dct = pdf_MakeFilterSpec(parseValue("<< /ColorTransform 0 >>"), Gf_ObjectR(), nullptr, "DCT");
    EXPECT_EQ(dct.ColorTransform, 0);
    Pdf_FilterSpec lzw = pdf_MakeFilterSpec(parseValue("<< /EarlyChange 0 >>"), Gf_ObjectR(), nullptr, "LZW");
    EXPECT_EQ(lzw.EarlyChange, 0);

    // For JPXDecode, components come from the /ColorSpace of the second argument. DeviceRGB gives
    // 3. An /Indexed space gives 0 with the indexed flag set.
    Pdf_FilterSpec rgb = pdf_MakeFilterSpec(Gf_ObjectR(), parseValue("<< /ColorSpace /DeviceRGB >>"), nullptr,
                                            "JPXDecode");
    EXPECT_EQ(rgb.components, 3);
    Pdf_FilterSpec indexed = pdf_MakeFilterSpec(
        Gf_ObjectR(), parseValue("<< /ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] >>"), nullptr, "JPXDecode");
    EXPECT_EQ(indexed.components, 0);
    EXPECT_TRUE(indexed.indexed);
}

// ---- stream data ----

TEST(StreamData, RawAndDecoded)
{
    MemFile f(sampleDocument());
    f.open();
    EXPECT_EQ(f.decoded(4), "BT /F1 24 Tf 72 700 Td (Hello, first page) Tj ET\n");
    // raw() returns the stored bytes without decoding, so they equal the fixture's own deflate of
    // the page text.
    EXPECT_EQ(f.raw(4), deflate("BT /F1 24 Tf 72 700 Td (Hello, first page) Tj ET\n"));
    // PNG Up predictor: rows 1 2 3 4, then each byte + 1 per row.
    EXPECT_EQ(f.decoded(10), std::string("\x01\x02\x03\x04\x02\x03\x04\x05\x03\x04\x05\x06", 12));
    // isStreamObject is true only for an object with stream data. A plain dictionary and a number
    // past the table both give false. A non-reference throws.
    EXPECT_TRUE(f.file()->isStreamObject(Gf_RefR(4, 0)));
    EXPECT_FALSE(f.file()->isStreamObject(Gf_RefR(3, 0)));
    EXPECT_FALSE(f.file()->isStreamObject(Gf_RefR(1000, 0)));
    EXPECT_THROW(f.file()->isStreamObject(static_cast<const Gf_RefR&>(static_cast<const Gf_ObjectR&>(Gf_NameR("x")))),
                 PdfException);
    // Beyond the table: nothing, and no exception.
    std::vector<unsigned char> out{'k'};
    // For a number beyond the table, loadStream leaves the output vector as it was: the one byte
    // 'k' stays.
    f.file()->loadStream(Gf_RefR(1000, 0), out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_THROW(f.raw(3), PdfException);  // not a stream
}

TEST(StreamData, MissingLengthReadsUpToEndstream)
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // No /Length at all, so the data is found by searching for "endstream".
    b.object(3, "<< >>\nstream\r\n0123456789\r\nendstream");
    MemFile f(b.finish());
    f.open();
    // The CR LF before "endstream" is kept as part of the data.
    EXPECT_EQ(f.decoded(3), "0123456789\r\n");
}

// Stream objects with a damaged dictionary or /Length. Read (through the
// cross-reference table or the repair scan), and saved (plain and AES-128)
// then read back and shown by qpdf, each gives the bytes a reader finds: up
// to "endstream" (the end of line before it included) where /Length is of
// no use, exactly /Length bytes where only white space and comments, however
// long, stand between them and "endstream". The last three rows are
// dictionaries whose damage hid the keyword "stream": their data used to
// vanish from the saved copy.
TEST(StreamData, DamagedLengthsGiveTheDataFoundWhenReadAndSaved)
{
    // data is 27 bytes, matching the /Length 27 rows. found adds the default gap "\n", which a
    // reader keeps when /Length is of no use.
    const std::string data = "0 0 1 rg 10 10 100 100 re f";
    const std::string found = data + "\n";
    // Keywords inside data whose /Length is right are data.
    const std::string keywords = std::string("endstream\nendobj\n5 0 obj\n<<\0\xff>>", 29);
    // Binary data holding the keyword, followed by more blanks than a
    // glance past the data would take in.
    const std::string binary = std::string("\x00\x01" "endstream\xff\r\nendobj\x80", 21);
    struct Case {
        const char* name;
        std::string dict;  // the dictionary and what stands before "stream"
        std::string data;
        std::string expect;
        std::string gap = "\n";  // between the data and "endstream"
    };
    // "too short, a comment after" expects the data through the whole gap, comment included. "no
    // end of dictionary" still honours /Length 27 and gives the data alone.
    const Case cases[] = {
        {"right", "<< /Length 27 >>", data, data},
        {"right over keywords", "<< /Length 29 >>", keywords, keywords},
        {"right, 70 blanks after", "<< /Length 27 >>", data, data, std::string(70, ' ') + "\n"},
        {"right, a comment after", "<< /Length 27 >>", data, data, "\n% a comment\n"},
        {"right, a long comment after", "<< /Length 27 >>", data, data, "\r\n%" + std::string(300, 'c') + "\r"},
        {"right, CR and LF mixed after", "<< /Length 27 >>", data, data, "\r\n\r \n\t\r\r\n\f\n"},
        {"right over binary keywords, blanks after", "<< /Length 21 >>", binary, binary,
         "\r\n" + std::string(100, ' ') + "% end of data\n\n"},
        {"too short, a comment after", "<< /Length 5 >>", data, data + "\n% a comment\n", "\n% a comment\n"},
        {"missing", "<< >>", data, found},
        {"too short", "<< /Length 5 >>", data, found},
        {"too long, into the next object", "<< /Length 60 >>", data, found},
        {"too long, past the end of the file", "<< /Length 99999 >>", data, found},
        {"reference to no object", "<< /Length 99 0 R >>", data, found},
        {"reference to a name", "<< /Length 6 0 R >>", data, found},
        {"name", "<< /Length /L >>", data, found},
        {"negative", "<< /Length -27 >>", data, found},
        {"key that is no name", "<< {streamlen}} >>", data, found},
        {"number and generation without R", "<< /Length 27 0 >>", data, found},
        {"no end of dictionary", "<< /Length 27", data, data},
    };
    // Without qpdf on the machine, the external checks are skipped and only this library's own
    // reading is tested.
    const bool qpdf = haveTool("qpdf");
    TempDir dir;
    for (const Case& c : cases) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // The page lists objects 4 and 6 under /Extra, so both hang off the page tree. Object 6 is
        // the name that the "reference to a name" row points at.
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Extra [4 0 R 6 0 R] >>");
        b.object(4, c.dict + "\nstream\n" + c.data + c.gap + "endstream");
        // A well-formed stream right after object 4, which the "too long, into the next object"
        // row runs into.
        b.stream(5, "", "q Q");
        b.object(6, "/L");
        const std::string source = b.finish();
        {
            SCOPED_TRACE(std::string(c.name) + ", found by the repair scan");
            MemFile f(source);
            // Same bytes read through the repair scan instead of the cross-reference table. Object
            // 6 must still come back as a name, so no over-long read swallowed it.
            f.repair();
            std::string raw;
            EXPECT_NO_THROW(raw = f.raw(4));
            EXPECT_EQ(raw, c.expect);
            EXPECT_EQ(f.object(6).getType(), OBJ_NAME);
        }
        for (bool aes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (aes ? ", saved with AES-128" : ", saved plain"));
            MemFile f(source);
            f.open();
            std::string raw;
            EXPECT_NO_THROW(raw = f.raw(4));
            EXPECT_EQ(raw, c.expect);
            EXPECT_EQ(f.decoded(4), c.expect);
            if (aes) {
                f.file()->writeCrypt = new Pdf_Crypt();
                // Empty user password and owner password "owner", passed with permission value
                // -3904, 128-bit keys and AES (V2) encryption.
                f.file()->writeCrypt->createEncryptor("", "owner", -3904, 128, Gf_ArrayR(), PDF_CRYPT_AESV2);
            }
            streams::MemoryOutputStream out;
            f.priv()->saveXref(&out, nullptr);

            MemFile saved(out.data());
            saved.open();
            // The saved copy must load with no error recorded, whichever the damage in the source.
            EXPECT_EQ(saved.loadError(), "");
            EXPECT_NO_THROW(raw = saved.raw(4));
            EXPECT_EQ(raw, c.expect);
            int64_t length = static_cast<int64_t>(c.expect.size());
            // AES-CBC output is a 16-byte IV plus the data padded up to the next whole block,
            // padding adding at least one byte. For 27 bytes: 27/16*16+32 = 48 = 16 + 32.
            if (aes) length = length / 16 * 16 + 32;
            // Length is resolved first, so either a direct number or an indirect one in the saved
            // copy passes.
            EXPECT_EQ(saved.file()->resolve(saved.object(4).asDict().getItem("Length")).toInt(), length);
            if (!qpdf) continue;
            const std::string path = dir.file("saved.pdf");
            writeFile(path, out.data());
            std::string shown;
            EXPECT_EQ(run("qpdf --check " + shellQuote(path), &shown), 0) << shown;
            // --raw-stream-data prints the stream without applying its filters. The AES copy is
            // compared against the same bytes as the plain one.
            ASSERT_EQ(run("qpdf --show-object=4 --raw-stream-data " + shellQuote(path), &shown), 0);
            EXPECT_EQ(shown, c.expect);
        }
    }
}

// Stream data larger than the saver's copy buffer, read from the file and
// from memory, keeps every byte: saved plain and with AES-128, and saved
// again (plain and AES) from the AES copy, whose data is decrypted on the way.
TEST(StreamData, LargeStreamsKeepTheirBytesThroughSaves)
{
    // Odd sizes, so neither stream ends on a buffer or AES block boundary; the fill patterns are
    // distinct so misplaced bytes show.
    std::string fileData(700001, '\0'), memoryData(300007, '\0');
    for (size_t i = 0; i < fileData.size(); ++i) fileData[i] = static_cast<char>((i * 131) >> 3);
    for (size_t i = 0; i < memoryData.size(); ++i) memoryData[i] = static_cast<char>(i * 7 + 1);
    // The keyword inside the data only survives if readers and savers go by /Length rather than
    // searching for "endstream".
    fileData.replace(1000, 9, "endstream");
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Big 3 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "", fileData);
    MemFile source(b.finish());
    source.open();
    // The second stream exists only in memory, added through addObject and updateStream, so the
    // save copies it from memory rather than from the file.
    Gf_DictR dict(true);
    dict.putInt("Length", static_cast<int>(memoryData.size()));
    Gf_RefR added = source.file()->addObject(dict);
    source.file()->updateStream(added, reinterpret_cast<const unsigned char*>(memoryData.data()),
                                static_cast<unsigned>(memoryData.size()));

    // For AES, any encryptor already set on the file is deleted and replaced before saving; take()
    // hands back the written bytes.
    auto save = [](MemFile& f, bool aes) {
        if (aes) {
            delete f.file()->writeCrypt;
            f.file()->writeCrypt = new Pdf_Crypt();
            f.file()->writeCrypt->createEncryptor("", "owner", -3904, 128, Gf_ArrayR(), PDF_CRYPT_AESV2);
        }
        streams::MemoryOutputStream out;
        f.priv()->saveXref(&out, nullptr);
        return out.take();
    };
    auto check = [&](const std::string& bytes, const char* what) {
        SCOPED_TRACE(what);
        MemFile f(bytes);
        f.open();
        EXPECT_EQ(f.loadError(), "");
        // EXPECT_TRUE on == keeps a failure from printing hundreds of kilobytes.
        EXPECT_TRUE(f.raw(3) == fileData);
        EXPECT_TRUE(f.raw(added.getNum()) == memoryData);
    };
    const std::string plain = save(source, false);
    check(plain, "saved plain");
    const std::string aes = save(source, true);
    check(aes, "saved with AES");
    MemFile fromAes(aes);
    fromAes.open();
    // Clearing writeCrypt makes the following save plain, although the source was encrypted.
    delete fromAes.file()->writeCrypt;
    fromAes.file()->writeCrypt = nullptr;
    check(save(fromAes, false), "the AES copy saved plain");
    MemFile again(aes);
    again.open();
    // A fresh AES encryptor replaces the one left by opening the encrypted copy.
    check(save(again, true), "the AES copy saved with AES");
}

TEST(StreamData, AddFlateStream)
{
    MemFile f(sampleDocument());
    f.open();
    // Empty input still deflates to 8 bytes: a 2-byte zlib header, a 2-byte empty final block and
    // a 4-byte Adler-32.
    Gf_RefR empty = f.file()->addFlateStreamString("", Gf_DictR(true));
    Gf_DictR d = f.object(empty.getNum()).asDict();
    EXPECT_EQ(d.getItem("Length").toInt(), 8);
    EXPECT_STREQ(d.getItem("Filter").asName().toName(), "FlateDecode");
    EXPECT_EQ(f.decoded(empty.getNum()), "");
    EXPECT_TRUE(f.file()->isStreamObject(empty));

    std::string text(10000, 'z');
    Gf_DictR dict(true);
    // Keys already in the passed dictionary are kept next to the /Length and /Filter that get
    // added.
    dict.putInt("Length1", 10000);
    Gf_RefR r = f.file()->addFlateStreamString(text, dict);
    EXPECT_EQ(f.decoded(r.getNum()), text);
    EXPECT_EQ(f.object(r.getNum()).asDict().getItem("Length1").toInt(), 10000);
    // The new stream's table entry has type 'a', the type allocObject gives.
    EXPECT_EQ(f.priv()->table[static_cast<size_t>(r.getNum())].type, 'a');
}

TEST(StreamData, EmbeddedFileWithDates)
{
    TempDir dir;
    // A non-ASCII UTF-8 file name exercises the path conversion; the NUL in the data checks that
    // nothing stops at a zero byte.
    std::string path = dir.file("att\xC3\xA9.bin");
    writeFile(path, std::string("a\0c", 3));
    MemFile f(sampleDocument());
    f.open();
    Gf_RefR r = f.file()->addEmbeddedFile(gf_Utf8ToUString(path));
    Gf_DictR d = f.object(r.getNum()).asDict();
    EXPECT_STREQ(d.getItem("Type").asName().toName(), "EmbeddedFile");
    EXPECT_EQ(d.getItem("Length").toInt(), 3);
    // The embedded file is stored unfiltered, so /Length equals the file size of 3.
    EXPECT_FALSE(d.hasItem("Filter"));
    Gf_DictR params = d.getItem("Params").asDict();
    EXPECT_EQ(params.getItem("Size").toInt(), 3);
    EXPECT_EQ(f.decoded(r.getNum()), std::string("a\0c", 3));

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct tm utc;
    // Builds the expected /ModDate from the file's mtime in UTC, as "D:" followed by year, month,
    // day, hour, minute and second.
    time_t mtime = st.st_mtime;
    gmtime_r(&mtime, &utc);
    char expected[64];
    std::snprintf(expected, sizeof expected, "D:%d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    EXPECT_EQ(params.getItem("ModDate").asString().getBytes(), expected);
    // 16 characters: "D:" plus 14 digits.
    EXPECT_EQ(params.getItem("CreationDate").asString().getLength(), 16);

    char c[128], m[128];
    // For a file that does not exist, both date buffers come back as empty strings, while adding
    // it as an embedded file throws.
    getFileTimes(gf_Utf8ToUString(dir.file("missing")), c, m);
    EXPECT_STREQ(c, "");
    EXPECT_STREQ(m, "");
    EXPECT_THROW(f.file()->addEmbeddedFile(gf_Utf8ToUString(dir.file("missing"))), PdfException);
}

// ---- reading cross-reference data ----

TEST(CrossReference, HeaderVersions)
{
    struct Case {
        const char* prefix;
        double version;
    };
    // The marker may follow leading bytes ("xx "); the version is read as a number after the dash.
    const Case cases[] = {{"%PDF-1.4\n", 1.4}, {"xx %PDF-1.5\n", 1.5}, {"%PDF-2.0\n", 2.0}};
    for (const Case& c : cases) {
        std::string text = sampleDocument();
        text.replace(0, text.find('\n') + 1, c.prefix);
        MemFile f(text);
        ASSERT_NO_THROW(f.open()) << c.prefix;
        EXPECT_DOUBLE_EQ(f.priv()->version, c.version) << c.prefix;
    }
    std::string text = sampleDocument();
    // Overwrites the 8-character "%PDF-1.4" marker.
    text.replace(0, 8, "%XYZ-1.4");
    MemFile bad(text);
    auto* in = new streams::MemoryInputStream(bad.bytes().data(), bad.bytes().size());
    try {
        // loadXref is called directly, so the marker error surfaces as an exception instead of a
        // recorded load error.
        bad.file()->loadXref(in);
        FAIL();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Syntax Error: corrupt version marker");
    }
}

TEST(CrossReference, OldVersionRunsTheScanFirst)
{
    std::string text = sampleDocument();
    // A 1.1 header marks the file as repaired, yet it loads with no error and its objects read
    // normally.
    text.replace(0, 8, "%PDF-1.1");
    MemFile f(text);
    ASSERT_NO_THROW(f.open());
    EXPECT_TRUE(f.file()->isRepaired());
    EXPECT_EQ(f.loadError(), "");
    EXPECT_EQ(f.decoded(6).substr(0, 2), "BT");
}

TEST(CrossReference, StartxrefFarFromTheEnd)
{
    // The only "startxref" lies more than 64 KiB before the end.
    std::string text = sampleDocument() + "%" + std::string(100000, 'x') + "\n";
    MemFile f(text);
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.loadError(), "");
    // Two keywords: the later counts.
    std::string two = sampleDocument();
    // A second "startxref" with an offset far past the data goes before the real one. Loading
    // succeeds only because the last keyword is used.
    two.insert(two.rfind("startxref"), "startxref\n999999\n");
    MemFile g(two);
    ASSERT_NO_THROW(g.open());
    EXPECT_EQ(g.loadError(), "");
}

TEST(CrossReference, SubsectionQuirks)
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Offset of the "xref" keyword, recorded before the section is appended; the trailer's
    // startxref points here.
    int64_t xref = static_cast<int64_t>(b.text().size());
    char e1[32], e2[32];
    // Entries are 20 bytes each: a 10-digit offset, space, a 5-digit generation, space, 'n', CR
    // LF.
    std::snprintf(e1, sizeof e1, "%010lld 00000 n\r\n", static_cast<long long>(b.offsetOf(1)));
    std::snprintf(e2, sizeof e2, "%010lld 00000 n\r\n", static_cast<long long>(b.offsetOf(2)));
    // The first entry stands on the header line; the trailer's /Size is too
    // small for the section.
    b.raw("xref\n0 3 0000000000 65535 f\r\n" + std::string(e1) + e2);
    b.raw("trailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    MemFile f(b.text());
    // Captures log output during open; both problems are only logged, and object 2 still reads.
    LogCapture cap;
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.loadError(), "");
    EXPECT_TRUE(cap.contains("Syntax Error: broken pdfFile section"));
    EXPECT_TRUE(cap.contains("Broken XRef section. Size entry in trailer invalid. Proceeding anyway."));
    EXPECT_EQ(f.object(2).asDict().getItem("Count").toInt(), 0);
}

TEST(CrossReference, XrefStreamRecords)
{
    // /W [1 2 1] without /Index; record 02 00 07 03 puts object 3 in object
    // stream 7 with generation 0.
    std::string members = "3 0 ";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(7, "/Type /ObjStm /N 1 /First " + std::to_string(members.size()), members + "(in seven)");
    // The cross-reference stream is object 8, written next, so this is also its own entry's
    // offset.
    int64_t at = static_cast<int64_t>(b.text().size());
    // One record per /W [1 2 1]: a type byte, a 2-byte big-endian second field and a 1-byte third
    // field, so offsets must stay below 65536.
    auto rec = [](int t, int64_t f2, int f3) {
        return std::string{static_cast<char>(t), static_cast<char>((f2 >> 8) & 0xff), static_cast<char>(f2 & 0xff),
                           static_cast<char>(f3)};
    };
    // Nine records for objects 0 to 8: 0 free with 255, 1 and 2 in use, 3 in object stream 7, 4 to
    // 6 free, and 7 and 8 in use at their offsets.
    std::string recs = rec(0, 0, 255) + rec(1, b.offsetOf(1), 0) + rec(1, b.offsetOf(2), 0) + rec(2, 7, 3) +
                       rec(0, 0, 0) + rec(0, 0, 0) + rec(0, 0, 0) + rec(1, b.offsetOf(7), 0) + rec(1, at, 0);
    // Without /Index, the records cover objects 0 to /Size - 1, here 0 to 8.
    b.stream(8, "/Type /XRef /Size 9 /W [1 2 1] /Root 1 0 R", recs);
    b.raw("startxref\n" + std::to_string(at) + "\n%%EOF\n");
    MemFile f(b.text());
    ASSERT_NO_THROW(f.open());
    EXPECT_EQ(f.loadError(), "");
    EXPECT_EQ(f.priv()->table[3].type, 'o');
    // For a type 'o' entry, the offset field holds the number of the object stream.
    EXPECT_EQ(f.priv()->table[3].offset, 7);
    EXPECT_EQ(f.priv()->table[3].generation, 0);
    EXPECT_EQ(f.object(3).asString().getBytes(), "in seven");
    // The cross-reference stream stays listed with its dictionary.
    EXPECT_EQ(f.priv()->table[8].type, 'n');
}
