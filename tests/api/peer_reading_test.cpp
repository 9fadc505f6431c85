// Files peer readers open that build/bin/docseal once refused or sealed with
// less than the source holds: files of the shared corpora whose page tree or
// catalog peers read leniently, a cross-reference subsection that starts one
// number off, and AES-256 files whose information dictionary holds binary
// strings. Each is sealed and the result checked with qpdf and poppler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

using test_support::haveTool;
using test_support::readFile;
using test_support::run;
using test_support::shellQuote;
using test_support::Stderr;
using test_support::TempDir;
using test_support::writeFile;

const std::string kDocseal = DOCSEAL_BINARY_DIR "/bin/docseal";
const std::string kEncryptedInfo = "python3 " DOCSEAL_SOURCE_DIR "/tests/api/encrypted_info.py";

void requireTools(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools) ASSERT_TRUE(haveTool(tool)) << tool << " is needed";
}

// Seals in into out with an attachment; the output of docseal on failure.
std::string seal(const TempDir& dir, const std::string& in, const std::string& out)
{
    writeFile(dir.file("note.txt"), "attached note\n");
    std::string log;
    int status = run(shellQuote(kDocseal) + " " + shellQuote(in) + " " + shellQuote(out) + " " +
                         shellQuote(dir.file("note.txt")) + " order-1",
                     &log, Stderr::Merge);
    return status == 0 ? "" : "status " + std::to_string(status) + ": " + log;
}

std::string qpdfNumberOfPages(const std::string& path)
{
    std::string out;
    run("qpdf --password= --show-npages " + shellQuote(path), &out);
    return out;
}

// ---- files of the shared corpora ----

struct SharedFile {
    const char* name;
    int corpus;  // index into test_support::corpora()
    const char* path;
};

void PrintTo(const SharedFile& f, std::ostream* os)
{
    *os << f.name;
}

// Page trees without /Kids or /Count, empty nodes, pages whose /Type is wrong
// or missing, pages written into /Kids, a /Pages that is a page; catalogs
// without a header before them, with a reference where a key should be, or
// named only by a cross-reference stream.
const SharedFile kSharedFiles[] = {
    {"bug_216", 1, "bug_216.pdf"},
    {"bug_481363", 1, "bug_481363.pdf"},
    {"bug_547706", 1, "bug_547706.pdf"},
    {"bug_552046", 1, "bug_552046.pdf"},
    {"page_tree_empty_node", 1, "page_tree_empty_node.pdf"},
    {"pixel_bug_551460", 1, "pixel/bug_551460.pdf"},
    {"pixel_bug_554151", 1, "pixel/bug_554151.pdf"},
    {"javascript_bug_1314658", 1, "javascript/bug_1314658.pdf"},
    {"indirect_r_arg", 0, "indirect-r-arg.pdf"},
    {"inspect", 0, "inspect.pdf"},
    {"fuzz_16214", 0, "fuzz-16214.pdf"},
    {"direct_pages", 0, "direct-pages.pdf"},
};

// Prints the number of file-attachment annotations on the first page: the
// first of qpdf's page list, or, when qpdf lists none, the catalog's /Pages
// (a root without /Kids is its own page).
const char* kFirstPageAttachments =
    "import json,sys\n"
    "d=json.load(sys.stdin); o={}\n"
    "for part in d['qpdf'][1:]: o.update(part)\n"
    "v=lambda x: o.get('obj:'+x,{}).get('value') if isinstance(x,str) and x.endswith(' R') else x\n"
    "page=d['pages'][0]['object'] if d['pages'] else v(o['trailer']['value']['/Root'])['/Pages']\n"
    "annots=[v(a) for a in v(v(page).get('/Annots',[]))]\n"
    "print(sum(1 for a in annots if isinstance(a,dict) and a.get('/Subtype')=='/FileAttachment'))\n";

class SharedCorpus : public ::testing::TestWithParam<SharedFile> {};

TEST_P(SharedCorpus, SealWithQpdfsPageCount)
{
    const SharedFile& f = GetParam();
    const std::string corpus = test_support::corpora()[static_cast<size_t>(f.corpus)].dir;
    DS_NEED_CORPUS(corpus);
    requireTools({"qpdf", "python3"});
    std::string source = corpus + "/" + f.path;
    ASSERT_FALSE(readFile(source).empty()) << source;
    TempDir dir("peerread");
    ASSERT_FALSE(dir.path().empty());

    ASSERT_EQ(seal(dir, source, dir.file("out.pdf")), "");
    std::string pages = qpdfNumberOfPages(source);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(qpdfNumberOfPages(dir.file("out.pdf")), pages);

    std::string out;
    EXPECT_NE(run("qpdf --password= --check " + shellQuote(dir.file("out.pdf")), &out, Stderr::Merge), 2) << out;
    writeFile(dir.file("attachments.py"), kFirstPageAttachments);
    ASSERT_EQ(run("qpdf --password= --json --json-key=pages --json-key=qpdf " + shellQuote(dir.file("out.pdf")) +
                      " | python3 " + shellQuote(dir.file("attachments.py")),
                  &out),
              0);
    EXPECT_EQ(out, "1\n");
}

INSTANTIATE_TEST_SUITE_P(Corpora, SharedCorpus, ::testing::ValuesIn(kSharedFiles),
                         [](const ::testing::TestParamInfo<SharedFile>& info) { return std::string(info.param.name); });

// ---- a subsection that starts one number off ----

// A page that draws a 16 by 16 checkerboard image (object 1) over most of
// itself, then an update that lists the whole table again with its
// subsection starting at 1 where the writer meant 0: every offset is filed
// under the next number, and object 1 is listed as free.
std::string imageFileWithOffByOneUpdate()
{
    std::string pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) pixels += static_cast<char>(((x / 4 + y / 4) % 2) ? 0xFF : 0x00);
    const std::string content = "q 160 0 0 160 20 20 cm /Im1 Do Q";
    std::vector<std::string> bodies = {
        "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 256 >>\nstream\n" + pixels + "\nendstream",
        "<< /Type /Catalog /Pages 3 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 1 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Producer (update) >>",
    };
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    auto object = [&](size_t i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    };
    auto table = [&](int first) {
        std::string t = "xref\n" + std::to_string(first) + " " + std::to_string(offsets.size() + 1) +
                        "\n0000000000 65535 f \n";
        for (size_t off : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            t += line;
        }
        return t;
    };
    for (size_t i = 0; i < 5; ++i) object(i);
    size_t first = out.size();
    out += table(0) + "trailer\n<< /Size 6 /Root 2 0 R >>\nstartxref\n" + std::to_string(first) + "\n%%EOF\n";
    object(5);
    size_t update = out.size();
    out += table(1) + "trailer\n<< /Size 7 /Root 2 0 R /Info 6 0 R /Prev " + std::to_string(first) +
           " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
    return out;
}

// Page 1 drawn by poppler without annotations, as a graymap.
std::string render(const TempDir& dir, const std::string& pdf, const std::string& stem)
{
    if (run("pdftoppm -r 36 -gray -hide-annotations -f 1 -l 1 " + shellQuote(pdf) + " " +
            shellQuote(dir.file(stem))) != 0)
        return "";
    return readFile(dir.file(stem + "-1.pgm"));
}

TEST(OneNumberOff, SealedFirstPageDrawsTheImageOfTheSource)
{
    requireTools({"qpdf", "pdftoppm"});
    TempDir dir("peerread");
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir.file("in.pdf"), imageFileWithOffByOneUpdate());
    ASSERT_EQ(seal(dir, dir.file("in.pdf"), dir.file("out.pdf")), "");

    std::string source = render(dir, dir.file("in.pdf"), "in");
    std::string sealed = render(dir, dir.file("out.pdf"), "out");
    ASSERT_FALSE(source.empty());
    // The checkerboard is there to be lost: a quarter of the pixels are black.
    size_t black = 0;
    for (char c : source) black += c == '\0';
    EXPECT_GT(black, source.size() / 5);
    EXPECT_TRUE(sealed == source) << "the sealed first page draws differently";

    // qpdf finds the image object in the sealed copy too.
    std::string out;
    ASSERT_EQ(run("qpdf --password= --show-pages --with-images " + shellQuote(dir.file("out.pdf")), &out), 0);
    EXPECT_NE(out.find("/Im1: "), std::string::npos) << out;
}

// ---- AES-256 files whose information dictionary holds binary strings ----

// One page and an information dictionary whose /Title holds every byte value,
// /Author every byte value backwards, and /Subject the escapes themselves.
std::string everyByteSource()
{
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    auto literal = [](const std::string& bytes) {
        std::string out = "(";
        for (unsigned char c : bytes) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            if (c == '\r') {
                out += "\\r";
                continue;
            }
            out += static_cast<char>(c);
        }
        return out + ")";
    };
    std::string hex = "<";
    for (size_t i = all.size(); i-- > 0;) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(all[i]));
        hex += h;
    }
    hex += ">";
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Title " + literal(all) + " /Author " + hex + " /Subject (a\\)b\\r\\n\\053\\0\\(c) >>",
    };
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

struct EncryptedCase {
    const char* name;
    const char* qpdfOptions;  // after "--encrypt '' owner 256"
    bool literal;             // binary strings rewritten as escaped literal strings
};

void PrintTo(const EncryptedCase& c, std::ostream* os)
{
    *os << c.name;
}

const EncryptedCase kEncryptedCases[] = {
    {"r6", "--", false},
    {"r5", "--force-R5 --", false},
    {"r6_literal_strings", "--", true},
    {"r5_literal_strings", "--force-R5 --", true},
    {"r5_object_streams", "--force-R5 -- --object-streams=generate", false},
    {"r5_linearized", "--force-R5 -- --linearize", false},
};

class EncryptedInfo : public ::testing::TestWithParam<EncryptedCase> {};

TEST_P(EncryptedInfo, SealedInformationStringsReadBackIdentical)
{
    requireTools({"qpdf", "python3"});
    const EncryptedCase& c = GetParam();
    TempDir dir("peerread");
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir.file("plain.pdf"), everyByteSource());
    std::string out;
    ASSERT_EQ(run("cd " + shellQuote(dir.path()) + " && qpdf --encrypt '' owner 256 " + c.qpdfOptions +
                      " plain.pdf enc.pdf",
                  &out, Stderr::Merge),
              0)
        << out;
    std::string in = dir.file("enc.pdf");
    if (c.literal) {
        ASSERT_EQ(run(kEncryptedInfo + " literal " + shellQuote(in) + " " + shellQuote(dir.file("lit.pdf")), &out,
                      Stderr::Merge),
                  0)
            << out;
        in = dir.file("lit.pdf");
        ASSERT_NE(readFile(in).find("/Title ("), std::string::npos);
    }
    // The source reads as the plain file does.
    ASSERT_EQ(run(kEncryptedInfo + " compare " + shellQuote(dir.file("plain.pdf")) + " " + shellQuote(in), &out), 0);
    ASSERT_EQ(out, "same\n");

    ASSERT_EQ(seal(dir, in, dir.file("out.pdf")), "");
    ASSERT_EQ(run(kEncryptedInfo + " compare " + shellQuote(in) + " " + shellQuote(dir.file("out.pdf")), &out), 0);
    EXPECT_EQ(out, "same\n");
    EXPECT_EQ(qpdfNumberOfPages(dir.file("out.pdf")), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Aes256, EncryptedInfo, ::testing::ValuesIn(kEncryptedCases),
                         [](const ::testing::TestParamInfo<EncryptedCase>& info) { return std::string(info.param.name); });

}  // namespace
