// Page content read a chunk at a time: the same tree as the content loaded
// whole, wherever the streams and the chunks end, and the same outcome when a
// stream of the array fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "content/content_fixture.h"
#include "content/content_stream.h"
#include "content/writer.h"
#include "support/test_util.h"
#include "resources/fonts/font_engine.h"
#include "streams/filter_image.h"
#include "tools/tree_counts.h"

namespace {

// /F1 Helvetica, and /X1 the form object 4 when the page has one.
std::string pageResources()
{
    return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /X1 4 0 R >> >>";
}

// Makes every /Contents array run with chunks of `bytes` while it lives.
class ChunkSize {
public:
    explicit ChunkSize(std::size_t bytes) { Pdf_ContentInterpreter::setContentChunkSize(bytes); }
    ~ChunkSize() { Pdf_ContentInterpreter::setContentChunkSize(Pdf_ContentStream::kDefaultChunk); }
};

struct Outcome {
    std::string error;  // empty on success
    std::string written;  // the tree as the content writer writes it
    long nodes = 0;
};

// Runs the page whose /Contents is contents, objects numbered from 4. An
// interpreter that has run an operator before loads the streams whole
// before it runs them; BX EX leave nothing behind.
Outcome interpret(const std::string& contents, const std::vector<std::string>& objects, bool loadedWhole = false)
{
    initEngine();
    pdf_InitContentResources();
    ContentDoc doc(contents, pageResources(), objects);
    EXPECT_EQ(doc.err, nullptr);
    Pdf_ContentInterpreter in;
    if (loadedWhole) {
        for (const char* op : {"BX", "EX"})
            in.runKeyword(doc.file(), doc.file()->resourceManager, doc.resources(), op, false);
    }
    Outcome out;
    if (Gf_Error* err = doc.run(in)) out.error = err->message;
    pdf_WriteContentStream(out.written, in.displayList());
    TreeCounts c = countTree(in.displayList()->root);
    out.nodes = c.groups - 1 + c.transforms + c.paths + c.textRuns + c.images + c.shadings + c.xobjects + c.gstates;
    return out;
}

// "[4 0 R 5 0 R ...]" for count objects.
std::string refs(int count)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i) s += std::to_string(4 + i) + " 0 R ";
    return s + "]";
}

std::string flate(const std::string& data)
{
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), 6),
              Z_OK);
    out.resize(size);
    return out;
}

// Content of n paths, to be larger than a few chunks.
std::string manyPaths(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i % 150) + " 10 m 20 " + std::to_string(i % 90) + " l S\n";
    return s;
}

// Streams that cut a number, a name, a string, an operator from its
// operands, an inline image's dictionary and data, and a dictionary operand.
const std::vector<std::string> kPieces = {
    "q 1 0 0 1 1",
    "0 20 cm 0 0 m 5 5 l S Q /GS",
    "1 BT /F1 12 Tf 10 10 Td (a stri",
    "ng (nested) \\) split) Tj [(A) -20",
    "0 (B)] TJ ET 1 0 0 rg 0 0 20",
    "20 re f BI /W 4 /H 2 /BPC 8 /CS /G ID \x01\x02EI",
    "\x04\x05\x06\x07 EI 0 0 m /Tag << /MCID 3",
    ">> BDC 3 3 l S EMC",
    "",
    "BI /W 2 /H 2 /BPC 8 /CS /RGB /F /AHx ID 00aa11bb22cc33dd44ee55ff6677 > EI 9 9 m 1 1 l f",
};

}  // namespace

TEST(ContentStream, StreamsCutAnywhereGiveTheTreeOfTheContentLoadedWhole)
{
    std::vector<std::string> objects;
    for (const std::string& p : kPieces) objects.push_back(streamObj(p));
    const int n = int(kPieces.size());
    Outcome loaded = interpret(refs(n), objects, true);
    ASSERT_EQ(loaded.error, "");
    // Inside another array the streams are loaded whole too.
    EXPECT_EQ(interpret("[" + refs(n) + "]", objects).written, loaded.written);
    ASSERT_GE(loaded.nodes, 10);

    // One stream holding the pieces with a space after each reads the same.
    std::string joined;
    for (const std::string& p : kPieces) joined += p + " ";
    Outcome single = interpret("4 0 R", {streamObj(joined)});
    EXPECT_EQ(single.written, loaded.written);

    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), std::size_t(0)}) {
        SCOPED_TRACE(chunk);
        ChunkSize size(chunk);  // 0: the default
        Outcome streamed = interpret(refs(n), objects);
        EXPECT_EQ(streamed.error, "");
        EXPECT_EQ(streamed.written, loaded.written);
        // Flate-coded streams decode in their own pieces.
        std::vector<std::string> packed;
        for (const std::string& p : kPieces) packed.push_back(streamObj(flate(p), "/Filter /FlateDecode"));
        EXPECT_EQ(interpret(refs(n), packed).written, loaded.written);
    }
}

TEST(ContentStream, InlineImageThatFailsIsSearchedForEIFromItsStart)
{
    // The hex data ends at 'z' after passing several chunks; the search for
    // EI goes back to the byte after ID, so the "EI" inside the data ends the
    // image and "5 5 l S" is read as content.
    const std::string image =
        "0 0 m BI /W 8 /H 8 /BPC 8 /CS /G /F /AHx ID 0011223344556677 EI 5 5 l S 8899aabbccddeeff z0011 EI ";
    std::vector<std::string> objects = {streamObj(image + "0 0 m 7 7 l"), streamObj(" S 1 1 m 2 2 l S")};
    Outcome loaded = interpret(refs(2), objects, true);
    ASSERT_EQ(loaded.error, "");
    EXPECT_NE(loaded.written.find("\n5 5 l"), std::string::npos) << loaded.written;
    for (std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(0)}) {
        SCOPED_TRACE(chunk);
        ChunkSize size(chunk);
        Outcome streamed = interpret(refs(2), objects);
        EXPECT_EQ(streamed.error, "");
        EXPECT_EQ(streamed.written, loaded.written);
    }
}

TEST(ContentStream, ArrayWithABrokenStreamEndsAsWhenLoadedWhole)
{
    const std::string big = manyPaths(400);  // many chunks run before the fault
    std::string badFlate = flate(big);
    for (std::size_t i = badFlate.size() / 2; i < badFlate.size() / 2 + 40; ++i) badFlate[i] = char(0xff);
    const std::string badHex = "30203020 6d z 3130";  // "0 0 m", then a fault
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int count;
        const char* error;  // "" when the good streams run
        const char* contents = nullptr;  // else refs(count)
    };
    const std::vector<Case> cases = {
        {"flate data error in the second stream",
         {streamObj(big), streamObj(badFlate, "/Filter /FlateDecode"), streamObj("0 0 m 1 1 l S")},
         3,
         "zlib error: invalid distance too far back"},
        {"hex error in the last stream",
         {streamObj(big), streamObj("1 1 m"), streamObj(badHex, "/Filter /AHx")},
         3,
         "ioerror: bad data in ahxd: 'z'"},
        {"data error after an error of the content itself",
         {streamObj("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31"),
          streamObj(big), streamObj(badHex, "/Filter /AHx")},
         3,
         "ioerror: bad data in ahxd: 'z'"},
        {"unknown filter",
         {streamObj(big), streamObj("1 1 m", "/Filter /NoSuchDecode")},
         2,
         "Unsupported filter: NoSuchDecode"},
        {"data error before an element that is no reference",
         {streamObj(badHex, "/Filter /AHx")},
         1,
         "ioerror: bad data in ahxd: 'z'",
         "[4 0 R 5]"},
        {"element that is no reference",
         {streamObj(big)},
         1,
         "Type Invalid",
         "[4 0 R 5]"},
        {"missing object and an object that is no stream",
         {streamObj(big), "<< /A 1 >>", streamObj("0 0 m 1 1 l S")},
         3,
         "",
         "[4 0 R 9 0 R 5 0 R 6 0 R]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string contents = c.contents ? c.contents : refs(c.count);
        Outcome loaded = interpret(contents, c.objects, true);
        EXPECT_EQ(loaded.error, c.error);
        for (std::size_t chunk : {std::size_t(3), std::size_t(0)}) {
            SCOPED_TRACE(chunk);
            ChunkSize size(chunk);
            Outcome streamed = interpret(contents, c.objects);
            EXPECT_EQ(streamed.error, c.error);
            EXPECT_EQ(streamed.written, loaded.written);
            if (*c.error) EXPECT_EQ(streamed.nodes, 0);
            else EXPECT_GT(streamed.nodes, 400);
        }
    }
}

TEST(ContentStream, StreamPassingTheByteBudgetEndsAsWhenLoadedWhole)
{
    const int64_t saved = streams::imageByteLimit();
    streams::setImageByteLimit(4000);
    std::vector<std::string> objects = {streamObj(manyPaths(50)), streamObj(manyPaths(400), "")};
    Outcome loaded = interpret(refs(2), objects, true);
    ChunkSize size(100);
    Outcome streamed = interpret(refs(2), objects);
    streams::setImageByteLimit(saved);
    EXPECT_EQ(loaded.error, "Stream data exceeds the limit of 4000 bytes");
    EXPECT_EQ(streamed.error, loaded.error);
    EXPECT_EQ(streamed.written, loaded.written);
    EXPECT_EQ(streamed.nodes, 0);
}

TEST(ContentStream, PositionsCountOverTheStreamsAndTheirSpaces)
{
    ContentDoc doc("[4 0 R 5 0 R 6 0 R]", "<< >>", {streamObj("abc"), streamObj(""), streamObj("defgh")});
    ASSERT_EQ(doc.err, nullptr);
    Pdf_ContentStream in(doc.file(), {Gf_RefR(4, 0), Gf_RefR(5, 0), Gf_RefR(6, 0)}, 2);
    std::string read;
    for (int c; (c = in.readByte()) >= 0;) {
        read += char(c);
        if (in.tell() == 3) in.keepFrom(3);
        if (in.tell() == 8) {
            // Kept bytes can be read again.
            ASSERT_TRUE(in.seek(3));
            EXPECT_EQ(in.readByte(), ' ');
            ASSERT_TRUE(in.seek(8));
            in.release();
        }
    }
    EXPECT_EQ(read, "abc  defgh ");
    EXPECT_EQ(in.tell(), 11);
    EXPECT_EQ(in.updateCache(), 0);
    EXPECT_EQ(in.tell(), 11);
    // Once let go, bytes behind the window cannot be reached.
    EXPECT_FALSE(in.seek(3));
    EXPECT_FALSE(in.failed());
}

TEST(ContentStream, ObjectsReadBetweenChunksLeaveTheContentInPlace)
{
    // The form is read from the file when the second stream draws it, in
    // the middle of the data of the other two.
    const std::string form = streamObj("0 0 m 3 3 l S", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");
    const std::string before = manyPaths(300), after = manyPaths(200);
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        auto data = [&](const std::string& content) {
            return packed ? streamObj(flate(content), "/Filter /FlateDecode") : streamObj(content);
        };
        std::vector<std::string> objects = {form, data(before + "/X1 Do " + after), data(after + "/X1 Do")};
        const std::string contents = "[5 0 R 6 0 R]";
        Outcome loaded = interpret(contents, objects, true);
        ASSERT_EQ(loaded.error, "");
        ASSERT_GT(loaded.nodes, 700);
        ChunkSize size(64);
        Outcome streamed = interpret(contents, objects);
        EXPECT_EQ(streamed.error, "");
        EXPECT_EQ(streamed.written, loaded.written);
    }
}

TEST(ContentStream, TruncatedJpegInlineImageReadsAsFromTheWholeContent)
{
    if (!test_support::haveTool("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
    test_support::TempDir tmp("content-stream");
    std::string pgm = "P5 64 64 255\n";
    for (int i = 0; i < 64 * 64; ++i) pgm += char((i * 7) ^ (i >> 6));
    {
        std::ofstream(tmp.file("in.pgm"), std::ios::binary) << pgm;
    }
    ASSERT_EQ(test_support::run("cjpeg -outfile " + tmp.file("a.jpg") + " " + tmp.file("in.pgm")), 0);
    const std::string jpeg = test_support::readFile(tmp.file("a.jpg"));
    ASSERT_GT(jpeg.size(), 400u);
    // Cut short, the decoder reads on into the content after it, up to the
    // image's byte budget or the end of the content, and the search for EI
    // starts where the decoder stopped.
    const std::string image = "BI /W 64 /H 64 /BPC 8 /CS /G /F /DCT ID " + jpeg.substr(0, jpeg.size() / 2) + " EI ";
    for (const std::string& after : {std::string("0 0 m 5 5 l S"), "0 0 m 5 5 l S " + manyPaths(400)}) {
        std::vector<std::string> objects = {streamObj("1 1 m 2 2 l S " + image), streamObj(after)};
        Outcome loaded = interpret(refs(2), objects, true);
        for (std::size_t chunk : {std::size_t(7), std::size_t(300), std::size_t(0)}) {
            SCOPED_TRACE(chunk);
            ChunkSize size(chunk);
            Outcome streamed = interpret(refs(2), objects);
            EXPECT_EQ(streamed.error, loaded.error);
            EXPECT_EQ(streamed.written, loaded.written);
        }
    }
}
