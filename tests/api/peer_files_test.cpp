// Small files with what real producers write and every peer reader opens
// (no annotation list given as null, an information dictionary inside the
// trailer, indirect values in the encryption dictionary, a large sparse object
// table, compact syntax): build/bin/docseal seals each, and the result is
// checked with qpdf (structure and page count) and poppler.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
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

// A classic file whose objects are listed one subsection each: `objects` maps
// numbers to bodies, `freeEntries` are listed as free, every other number
// below /Size is not listed at all.
std::string classicFile(const std::map<int, std::string>& objects, const std::string& trailer,
                        const std::vector<int>& freeEntries = {})
{
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::string> lines;
    int size = 1;
    for (const auto& o : objects) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        lines[o.first] = line;
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
        size = std::max(size, o.first + 1);
    }
    for (int n : freeEntries) {
        lines[n] = "0000000000 00001 f \n";
        size = std::max(size, n + 1);
    }
    size_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& l : lines) out += std::to_string(l.first) + " 1\n" + l.second;
    out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Two pages with text; `pageExtra` goes into the first page's dictionary.
std::map<int, std::string> twoPages(const std::string& pageExtra)
{
    const std::string text = "BT /F1 18 Tf 72 700 Td (Peer page) Tj ET";
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
            "/Resources << /Font << /F1 7 0 R >> >> " + pageExtra + " >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
            "/Resources << /Font << /F1 7 0 R >> >> >>"},
        {6, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
}

std::string withObject(std::map<int, std::string> objects, int number, const std::string& body,
                       const std::string& trailer = "/Root 1 0 R", const std::vector<int>& freeEntries = {})
{
    objects[number] = body;
    return classicFile(objects, trailer, freeEntries);
}

// A one-page file in compact syntax: no blank where a delimiter ends a token
// (every pairing of ( ) < > [ ] << >> / met somewhere), and, when `comments`,
// a comment after every token outside the stream data.
std::string compactFile(bool comments)
{
    auto regular = [](char c) { return std::string("()<>[]{}/%").find(c) == std::string::npos; };
    auto tokens = [&](const std::vector<std::string>& parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) {
            s += parts[i];
            if (comments)
                s += "%c\n";
            else if (i + 1 < parts.size() && regular(parts[i].back()) && regular(parts[i + 1].front()))
                s += ' ';  // only where two regular tokens meet
        }
        return s;
    };
    const std::string text = "BT/F1 18 Tf 72 700 Td(Compact)Tj ET";
    std::vector<std::vector<std::string>> bodies = {
        {"<<", "/Type", "/Catalog", "/Pages", "2", "0", "R", "/Extra", "[", "[", "1", "]", "[", "]", "(a)", "(b)",
         "<61>", "<62>", "<<", "/A", "(x)", "/B", "<78>", "/C", "[", "1", "]", "/D", "<<", ">>", "/E", "/F", ">>",
         "<<", "/G", "[", "/a", "/b", "]", ">>", "/n", "(c)", "[", "<<", ">>", "]", "]", ">>"},
        {"<<", "/Type", "/Pages", "/Kids", "[", "3", "0", "R", "]", "/Count", "1", ">>"},
        {"<<", "/Type", "/Page", "/Parent", "2", "0", "R", "/MediaBox", "[", "0", "0", "612", "792", "]", "/Contents",
         "4", "0", "R", "/Resources", "<<", "/Font", "<<", "/F1", "5", "0", "R", ">>", ">>", ">>"},
        {"<<", "/Length", std::to_string(text.size()), ">>"},
        {"<<", "/Type", "/Font", "/Subtype", "/Type1", "/BaseFont", "/Helvetica", ">>"},
    };
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        std::vector<std::string> parts = {std::to_string(i + 1), "0", "obj"};
        parts.insert(parts.end(), bodies[i].begin(), bodies[i].end());
        if (i == 3) {
            // The keyword "stream" is followed by the end of its line.
            out += tokens(parts) + "stream\n" + text + "\n" + tokens({"endstream", "endobj"}) + "\n";
            continue;
        }
        parts.push_back("endobj");
        out += tokens(parts) + "\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += tokens({"trailer", "<<", "/Size", std::to_string(bodies.size() + 1), "/Root", "1", "0", "R", ">>"}) +
           "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

struct Case {
    const char* name;
    // Writes in.pdf into the folder (may run tools there); "" on success.
    std::function<std::string(const TempDir&)> make;
    int pages;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string write(const TempDir& dir, const std::string& bytes)
{
    writeFile(dir.file("in.pdf"), bytes);
    return "";
}

std::string shell(const TempDir& dir, const std::string& command)
{
    std::string out;
    if (run("cd " + shellQuote(dir.path()) + " && " + command, &out, Stderr::Merge) != 0) return command + ": " + out;
    return "";
}

const std::string kInfoTitle = "Quarterly review of the seal";

std::vector<Case> cases()
{
    const std::string py = "python3 ";
    const std::string src = DOCSEAL_SOURCE_DIR;
    return {
        {"annots_null", [](const TempDir& d) { return write(d, classicFile(twoPages("/Annots null"), "/Root 1 0 R")); }, 2},
        {"annots_reference_to_null",
         [](const TempDir& d) { return write(d, withObject(twoPages("/Annots 5 0 R"), 5, "null")); }, 2},
        {"annots_reference_to_empty_object",
         [](const TempDir& d) { return write(d, withObject(twoPages("/Annots 5 0 R"), 5, "")); }, 2},
        {"annots_reference_to_free_entry",
         [](const TempDir& d) {
             return write(d, classicFile(twoPages("/Annots 5 0 R"), "/Root 1 0 R", {5}));
         },
         2},
        {"annots_reference_beyond_the_table",
         [](const TempDir& d) { return write(d, classicFile(twoPages("/Annots 50 0 R"), "/Root 1 0 R")); }, 2},
        {"compact_syntax", [](const TempDir& d) { return write(d, compactFile(false)); }, 1},
        {"compact_syntax_comments_after_every_token", [](const TempDir& d) { return write(d, compactFile(true)); }, 1},
        {"info_direct_dictionary",
         [](const TempDir& d) {
             return write(d, classicFile(twoPages(""), "/Root 1 0 R /Info << /Title (" + kInfoTitle + ") >>"));
         },
         2},
        {"info_empty_dictionary",
         [](const TempDir& d) { return write(d, classicFile(twoPages(""), "/Root 1 0 R /Info << >>")); }, 2},
        {"info_null", [](const TempDir& d) { return write(d, classicFile(twoPages(""), "/Root 1 0 R /Info null")); }, 2},
        {"encryption_dictionary_with_indirect_values",
         [py, src](const TempDir& d) {
             write(d, classicFile(twoPages(""), "/Root 1 0 R"));
             return shell(d, "qpdf --encrypt '' owner 256 -- in.pdf plain-aes256.pdf && " + py + src +
                                 "/tests/api/indirect_encrypt.py plain-aes256.pdf in.pdf");
         },
         2},
        {"sparse_table_of_150000_entries",
         [py, src](const TempDir& d) { return shell(d, py + src + "/bench/make_pdf.py in.pdf 40 8 150000"); }, 40},
    };
}

class PeerFiles : public ::testing::TestWithParam<Case> {};

TEST_P(PeerFiles, SealAndOpenInQpdfAndPoppler)
{
    for (const char* tool : {"qpdf", "pdfinfo", "pdfdetach", "python3"})
        ASSERT_TRUE(haveTool(tool)) << tool << " is needed";
    const Case& c = GetParam();
    TempDir dir("peer");
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir.file("note.txt"), "attached note\n");
    ASSERT_EQ(c.make(dir), "");

    // qpdf reads the source (warnings allowed: an object without a value)
    // and finds the pages the case says.
    std::string out;
    int status = run("qpdf --check --password= " + shellQuote(dir.file("in.pdf")), &out, Stderr::Merge);
    EXPECT_TRUE(status == 0 || status == 3) << out;
    ASSERT_EQ(run("qpdf --show-npages --password= " + shellQuote(dir.file("in.pdf")), &out), 0);
    EXPECT_EQ(out, std::to_string(c.pages) + "\n");

    ASSERT_EQ(run(shellQuote(kDocseal) + " " + shellQuote(dir.file("in.pdf")) + " " + shellQuote(dir.file("out.pdf")) +
                      " " + shellQuote(dir.file("note.txt")) + " order-1",
                  &out, Stderr::Merge),
              0)
        << out;
    EXPECT_EQ(run("qpdf --check --password= " + shellQuote(dir.file("out.pdf")), &out, Stderr::Merge), 0) << out;
    ASSERT_EQ(run("qpdf --show-npages --password= " + shellQuote(dir.file("out.pdf")), &out), 0);
    EXPECT_EQ(out, std::to_string(c.pages) + "\n");

    // The first page holds the attachment annotation (and only that one).
    const char* countAnnots =
        "import json,sys\n"
        "d=json.load(sys.stdin); o={}\n"
        "for part in d['qpdf'][1:]: o.update(part)\n"
        "v=lambda x: o['obj:'+x]['value'] if isinstance(x,str) and x.endswith(' R') else x\n"
        "print(len(v(v(d['pages'][0]['object']).get('/Annots',[]))))\n";
    writeFile(dir.file("count.py"), countAnnots);
    ASSERT_EQ(run("qpdf --json --json-key=pages --json-key=qpdf --password= " + shellQuote(dir.file("out.pdf")) +
                      " | python3 " + shellQuote(dir.file("count.py")),
                  &out),
              0);
    EXPECT_EQ(out, "1\n");
    ASSERT_EQ(run("pdfdetach -list " + shellQuote(dir.file("out.pdf")), &out), 0);
    EXPECT_NE(out.find("1: note.txt"), std::string::npos) << out;

    // The information dictionary survives as an object of its own, its
    // strings encrypted like every other.
    ASSERT_EQ(run("pdfinfo " + shellQuote(dir.file("out.pdf")), &out, Stderr::Merge), 0) << out;
    std::string name = c.name;
    if (name == "info_direct_dictionary") {
        EXPECT_TRUE(std::regex_search(out, std::regex("Title: +" + kInfoTitle + "\n"))) << out;
        EXPECT_EQ(readFile(dir.file("out.pdf")).find(kInfoTitle), std::string::npos);
        ASSERT_EQ(run("qpdf --show-object=trailer --password= " + shellQuote(dir.file("out.pdf")), &out), 0);
        EXPECT_TRUE(std::regex_search(out, std::regex("/Info [1-9][0-9]* 0 R"))) << out;
    }
    if (name == "info_null") {
        ASSERT_EQ(run("qpdf --show-object=trailer --password= " + shellQuote(dir.file("out.pdf")), &out), 0);
        EXPECT_EQ(out.find("/Info"), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Quirks, PeerFiles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Damaged content-stream dictionaries that poppler still draws: the sealed
// page must look the same (pdftoppm at 36 dpi, PSNR of at least 40 dB by
// ImageMagick), not lose its contents.
void expectSealedPageDrawsLikeItsSource(const std::string& bytes)
{
    for (const char* tool : {"pdftoppm", "compare"}) ASSERT_TRUE(haveTool(tool)) << tool << " is needed";
    ASSERT_FALSE(bytes.empty());
    TempDir dir("damaged");
    writeFile(dir.file("in.pdf"), bytes);
    writeFile(dir.file("note.txt"), "attached note\n");
    std::string out;
    ASSERT_EQ(run(shellQuote(kDocseal) + " " + shellQuote(dir.file("in.pdf")) + " " + shellQuote(dir.file("out.pdf")) +
                      " " + shellQuote(dir.file("note.txt")) + " order-1",
                  &out, Stderr::Merge),
              0)
        << out;
    for (const char* name : {"in", "out"}) {
        ASSERT_EQ(run("cd " + shellQuote(dir.path()) + " && pdftoppm -r 36 -hide-annotations -f 1 -l 1 " + name +
                          ".pdf " + name,
                      &out, Stderr::Merge),
                  0)
            << out;
    }
    run("cd " + shellQuote(dir.path()) + " && compare -metric PSNR in-1.ppm out-1.ppm null:", &out, Stderr::Merge);
    // "inf" for identical pictures, else the ratio in dB.
    const bool identical = out.compare(0, 3, "inf") == 0;
    EXPECT_TRUE(identical || std::atof(out.c_str()) >= 40.0) << "PSNR: " << out;
}

// The contents dictionary is "<< /Length 54 0 >>": a number pair without R.
TEST(DamagedFiles, SealedPagesDrawLikeTheirSources)
{
    const std::string square = "0 0 1 rg 20 20 120 120 re f 1 0 0 rg 60 60 40 40 re f";
    const std::map<int, std::string> page = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 160] /Contents 4 0 R >>"},
    };
    expectSealedPageDrawsLikeItsSource(withObject(page, 4, "<< /Length 54 0 >>\nstream\n" + square + "\nendstream"));
}

// The contents dictionary is "<< {streamlen}} >>": a shaded triangle.
TEST(DamagedFilesCorpus, SealedPagesDrawLikeTheirSources)
{
    DS_NEED_CORPUS(DOCSEAL_PDFIUM_CORPUS_DIR);
    expectSealedPageDrawsLikeItsSource(readFile(std::string(DOCSEAL_PDFIUM_CORPUS_DIR) + "/pixel/bug_1546.pdf"));
}

}  // namespace
