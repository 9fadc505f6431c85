// docSeal end to end: the host program build/bin/docseal and a C host that
// calls the exports directly, run on documents the tests make (or qpdf
// converts), with the output checked by qpdf, pdfdetach and pdftotext.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "png_writer.h"
#include "support/test_util.h"
#include "test_pdf.h"

namespace {

using test_support::haveTool;
using test_support::readFile;
using test_support::shellQuote;
using test_support::writeFile;

const std::string kBin = DOCSEAL_BINARY_DIR "/bin/";
// Pipes qpdf's JSON into a script whose stdout is one "key value" line per fact, parsed by
// inspect.
const std::string kInspect = "python3 " DOCSEAL_SOURCE_DIR "/tests/api/inspect_pdf.py";

struct Outcome {
    // Stays -1 when the shell did not exit normally, for example when it was killed by a signal.
    int status = -1;
    std::string out, err;
};

bool exists(const std::string& path)
{
    struct stat st;
    // True for any kind of entry, directories included.
    return ::stat(path.c_str(), &st) == 0;
}

// Lists every name, "." and ".." included, sorted so two listings compare independently of readdir
// order; a directory that cannot be opened yields an empty list.
std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SealTest : public ::testing::Test {
protected:
    // Skips the test when a required tool or the docseal binary is missing; otherwise it builds a
    // fresh temporary folder holding a three-page source.pdf with images and a binary attachment.
    void SetUp() override
    {
        for (const char* t : {"qpdf", "pdfdetach", "pdftotext", "python3", "md5sum"})
            if (!haveTool(t)) GTEST_SKIP() << t << " is not installed";
        if (!exists(kBin + "docseal")) GTEST_SKIP() << "build/bin/docseal is not built";
        char tmpl[] = "/tmp/docseal-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        TestPdfSpec spec;
        spec.pages = 3;
        spec.images = true;
        writeFile(path("source.pdf"), makeTestPdf(spec));
        std::string attachment;
        // Multiplying by an odd number covers every byte value in each run of 256 indices; the
        // suffix adds NULs, a CR LF pair and a high byte so the round trip checks raw binary
        // content.
        for (int i = 0; i < 5000; ++i) attachment += char((i * 7919) % 256);
        attachment += std::string("\0\0\r\n\x80", 5);
        writeFile(path("report.final.bin"), attachment);
    }
    void TearDown() override
    {
        test_support::removeTree(dir);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    Outcome run(const std::string& command) const
    {
        Outcome r;
        // Runs in the test folder so relative names resolve there; output goes to temporary files
        // because std::system returns only the status.
        std::string cmd = "cd " + shellQuote(dir) + " && ( " + command + " ) >" + shellQuote(path(".out")) + " 2>" + shellQuote(path(".err"));
        int rc = std::system(cmd.c_str());
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = readFile(path(".out"));
        r.err = readFile(path(".err"));
        std::remove(path(".out").c_str());
        std::remove(path(".err").c_str());
        return r;
    }

    Outcome docseal(const std::string& options, const std::string& in, const std::string& out,
                const std::string& attach = "report.final.bin", const std::string& data = "order-4711") const
    {
        // options is left unquoted so the shell splits several options into words, while the four
        // positional arguments are quoted.
        return run(kBin + "docseal " + options + " " + shellQuote(in) + " " + shellQuote(out) + " " + shellQuote(attach) + " " + shellQuote(data));
    }

    std::map<std::string, std::string> inspect(const std::string& pdf) const
    {
        Outcome r = run("qpdf --json --password= " + shellQuote(pdf) + " | " + kInspect);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> facts;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            size_t sp = line.find(' ');
            // Splits at the first space; a line with no space maps to an empty value, and a
            // repeated key keeps its last value.
            facts[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
        }
        return facts;
    }

    std::string md5Hex(const std::string& data) const
    {
        writeFile(path(".md5in"), data);
        Outcome r = run("md5sum " + shellQuote(path(".md5in")));
        std::remove(path(".md5in").c_str());
        // md5sum prints the 32 hex digits first, followed by the file name.
        return r.out.substr(0, 32);
    }

    // Everything a sealed document must satisfy.
    void checkSealed(const std::string& in, const std::string& out, const std::string& customData,
                     const std::string& rect = "282 406 312 436")
    {
        ASSERT_TRUE(exists(path(out)));
        Outcome check = run("qpdf --check --password= " + shellQuote(out));
        EXPECT_EQ(check.status, 0) << check.out << check.err;

        Outcome enc = run("qpdf --show-encryption --password= " + shellQuote(out));
        EXPECT_EQ(enc.status, 0);
        // R = 4 and P = 0: the revision-4 security handler with no permission bits set.
        EXPECT_NE(enc.out.find("R = 4"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("P = 0"), std::string::npos) << enc.out;
        // The empty password must open the file as the user password, so anyone can read it while
        // every permission stays denied.
        EXPECT_NE(enc.out.find("Supplied password is user password"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("stream encryption method: AESv2"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("string encryption method: AESv2"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("file encryption method: AESv2"), std::string::npos) << enc.out;
        EXPECT_EQ(enc.out.find(": allowed"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("modify anything: not allowed"), std::string::npos) << enc.out;

        Outcome list = run("pdfdetach -list " + shellQuote(out));
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("1 embedded files"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("1: report.final.bin"), std::string::npos) << list.out;
        Outcome save = run("pdfdetach -save 1 -o " + shellQuote(path("detached.bin")) + " " + shellQuote(out));
        EXPECT_EQ(save.status, 0) << save.err;
        // The detached bytes must equal the original attachment exactly.
        EXPECT_EQ(readFile(path("detached.bin")), readFile(path("report.final.bin")));

        auto facts = inspect(out);
        EXPECT_EQ(facts["fileattachments"], "1");
        EXPECT_EQ(facts["type"], "/Annot");
        EXPECT_EQ(facts["rect"], rect);
        // The stored custom data is compared as the "b:" form of the MD5 digest of the text passed
        // in.
        EXPECT_EQ(facts["customdata"], "b:" + md5Hex(customData));
        EXPECT_EQ(facts["fs_uf"], "u:report.final.bin");
        EXPECT_EQ(facts["embedded_type"], "/EmbeddedFile");
        EXPECT_EQ(facts["embedded_size"], std::to_string(readFile(path("report.final.bin")).size()));
        EXPECT_EQ(facts["encrypt_r"], "4 p 0");

        Outcome pagesIn = run("qpdf --show-npages --password= " + shellQuote(in));
        Outcome pagesOut = run("qpdf --show-npages --password= " + shellQuote(out));
        // Sealing must not add or drop pages, or change the extracted text, when no watermark
        // lines are set.
        EXPECT_EQ(pagesIn.out, pagesOut.out);
        Outcome textIn = run("pdftotext " + shellQuote(in) + " -");
        Outcome textOut = run("pdftotext " + shellQuote(out) + " -");
        EXPECT_EQ(textOut.status, 0) << textOut.err;
        EXPECT_EQ(textIn.out, textOut.out);
        // Guards against both extractions being empty, which would make the equality above pass
        // trivially.
        EXPECT_NE(textOut.out.find("Sealed page 3"), std::string::npos);
    }

    std::string dir;
};

struct Variant {
    const char* name;
    const char* make; // shell command turning source.pdf into input.pdf ("" copies)
};

class SealVariants : public SealTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(SealVariants, SealsAndEveryToolReadsTheResult)
{
    const Variant v = GetParam();
    // An empty make command copies the source unchanged.
    std::string make = *v.make ? v.make : "cp source.pdf input.pdf";
    ASSERT_EQ(run(make).status, 0) << make;
    Outcome r = docseal("", "input.pdf", "sealed.pdf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Every variant holds the pages and text of source.pdf.
    checkSealed("source.pdf", "sealed.pdf", "order-4711");
}

// Each variant is named after its name field, and every one of them must seal to the same checks.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SealVariants,
    ::testing::Values(
        Variant{"classic", ""},
        Variant{"object_streams", "qpdf --object-streams=generate source.pdf input.pdf"},
        Variant{"aes128_empty_user", "qpdf --encrypt '' secret 128 --use-aes=y -- source.pdf input.pdf"},
        Variant{"aes256_empty_user", "qpdf --encrypt '' secret 256 -- source.pdf input.pdf"},
        Variant{"rc4_empty_user", "qpdf --allow-weak-crypto --encrypt '' secret 128 --use-aes=n -- source.pdf input.pdf"},
        // Junk after the header without fixing the offsets: only a repair reads it.
        Variant{"needs_repair", "{ head -c 9 source.pdf; printf '%%%%junk junk junk junk\\n'; tail -c +10 source.pdf; } > input.pdf"},
        // No cross-reference table at all.
        Variant{"no_xref", "sed -e '/^xref$/,/^startxref$/d' source.pdf > input.pdf"}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST_F(SealTest, EmptyCustomDataStoresTheDigestOfNothing)
{
    Outcome r = docseal("", "source.pdf", "sealed.pdf", "report.final.bin", "");
    ASSERT_EQ(r.status, 0) << r.err;
    auto facts = inspect("sealed.pdf");
    EXPECT_EQ(facts["customdata"], "b:d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(SealTest, OptionsPlaceTheAnnotation)
{
    // Both "--opt value" and "--opt=value" forms are used; the negative height is kept as given,
    // so the rect is x 10, y 20, then 10+100 = 110 and 20-5 = 15.
    Outcome r = docseal("--annot-x 10 --annot-y=20 --annot-width 100 --annot-height -5", "source.pdf", "sealed.pdf");
    ASSERT_EQ(r.status, 0) << r.err;
    checkSealed("source.pdf", "sealed.pdf", "order-4711", "10 20 110 15");
}

TEST_F(SealTest, PageWithExistingAnnotationsKeepsThem)
{
    TestPdfSpec spec;
    spec.pages = 2;
    spec.annots = true;
    writeFile(path("annotated.pdf"), makeTestPdf(spec));
    Outcome r = docseal("", "annotated.pdf", "sealed.pdf");
    ASSERT_EQ(r.status, 0) << r.err;
    Outcome json = run("qpdf --json --password= sealed.pdf");
    // The Link annotation already on the page must survive next to the new one.
    EXPECT_NE(json.out.find("\"/Subtype\": \"/Link\""), std::string::npos);
    EXPECT_EQ(run("qpdf --check --password= sealed.pdf").status, 0);
}

// A picture appearance: two forms, and a soft mask exactly when some pixel
// is not fully opaque.
TEST_F(SealTest, PngAppearance)
{
    struct Case {
        const char* name;
        unsigned colorType;
        bool transparentPixel;
        const char* smask;
    } cases[] = {
        {"rgb", 2, false, "no"},
        {"rgba_opaque", 6, false, "no"},
        {"rgba_one_clear_pixel", 6, true, "yes"},
        {"grey_alpha_half", 4, true, "yes"},
    };
    for (const Case& c : cases) {
        TestPng p;
        p.width = 16;
        p.height = 12;
        p.colorType = c.colorType;
        p.depth = 8;
        unsigned ch = testChannels(c.colorType);
        for (unsigned i = 0; i < p.width * p.height; ++i)
            for (unsigned k = 0; k < ch; ++k) p.samples.push_back(uint16_t((i * 13 + k * 50) & 0xFF));
        // Colour type 6 is RGBA, with alpha as the fourth sample of each pixel; setting it to 255
        // makes every pixel opaque.
        if (c.colorType == 6)
            for (unsigned i = 0; i < p.width * p.height; ++i) p.samples[i * 4 + 3] = 255;
        // Colour type 4 is grey with alpha, with alpha as the second sample of each pixel.
        if (c.colorType == 4)
            for (unsigned i = 0; i < p.width * p.height; ++i) p.samples[i * 2 + 1] = 255;
        // Only the first pixel changes: its alpha becomes 128 for grey-alpha and 0 for RGBA.
        if (c.transparentPixel) p.samples[ch - 1] = c.colorType == 4 ? 128 : 0;
        auto bytes = makePng(p);
        writeFile(path("pic.png"), std::string(bytes.begin(), bytes.end()));
        std::string out = std::string("sealed-") + c.name + ".pdf";
        Outcome r = docseal("--annot-png pic.png --annot-width 60 --annot-height 45", "source.pdf", out);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        if (c.transparentPixel && c.colorType == 6) {
            // Only this case runs the full check; the rect is the default corner 282 406 plus
            // width 60 and height 45, giving 342 451.
            checkSealed("source.pdf", out, "order-4711", "282 406 342 451");
        } else {
            EXPECT_EQ(run("qpdf --check --password= " + out).status, 0) << c.name;
        }
        auto facts = inspect(out);
        EXPECT_EQ(facts["ap_n"], "form") << c.name;
        EXPECT_EQ(facts["ap_forms"], "2") << c.name;
        EXPECT_EQ(facts["inner_bbox"], "0 0 60 45") << c.name;
        // Grey input must also end up as a DeviceRGB image.
        EXPECT_EQ(facts["image"], "16 12 /DeviceRGB") << c.name;
        EXPECT_EQ(facts["image_smask"], c.smask) << c.name;
        EXPECT_EQ(facts["flags"], "4") << c.name;
    }
}

TEST_F(SealTest, WatermarkLinesAreDrawnAndNothingIsSkipped)
{
    Outcome r = docseal("--title Confidential --row1 'Second line'", "source.pdf", "sealed.pdf");
    ASSERT_EQ(r.status, 0) << r.err;
    // Any "not drawn" message on either stream means a line was skipped.
    EXPECT_EQ((r.out + r.err).find("not drawn"), std::string::npos) << r.out << r.err;
    Outcome check = run("qpdf --check --password= sealed.pdf");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    Outcome text = run("pdftotext -f 1 -l 1 sealed.pdf -");
    EXPECT_NE(text.out.find("Confidential\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Second line\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Sealed page 1"), std::string::npos) << text.out;
}

// Every result code, each with a distinct exit status and one line on
// standard error, and never an output file.
TEST_F(SealTest, EveryFailureHasItsCodeAndWritesNothing)
{
    TestPdfSpec zero;
    zero.countZero = true;
    writeFile(path("count0.pdf"), makeTestPdf(zero));
    writeFile(path("not-a-pdf.pdf"), "hello, this is plain text\n");
    // This file needs the password "user", so the empty password the tool supplies cannot open it.
    ASSERT_EQ(run("qpdf --encrypt user owner 128 --use-aes=y -- source.pdf userpw.pdf").status, 0);
    ::mkdir(path("a-directory").c_str(), 0755);
    // A valid 8-byte PNG signature followed by junk.
    writeFile(path("broken.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'));
    // Used as a folder component of the output path, which cannot be created below a regular file.
    writeFile(path("plain-file"), "x");

    struct Case {
        const char* name;
        std::string options, in, out, attach;
        int code, status;
    } cases[] = {
        {"not a PDF", "", "not-a-pdf.pdf", "o1.pdf", "report.final.bin", -1000, 3},
        {"needs a user password", "", "userpw.pdf", "o2.pdf", "report.final.bin", -1000, 3},
        {"missing input", "", "nothing.pdf", "o3.pdf", "report.final.bin", -1000, 3},
        {"page tree with /Count 0", "", "count0.pdf", "o4.pdf", "report.final.bin", -1001, 4},
        {"missing attachment", "", "source.pdf", "o5.pdf", "nothing.bin", -1002, 5},
        {"attachment is a directory", "", "source.pdf", "o6.pdf", "a-directory", -1002, 5},
        {"output folder missing", "", "source.pdf", "no-such-dir/o7.pdf", "report.final.bin", -1003, 6},
        {"output below a plain file", "", "source.pdf", "plain-file/o8.pdf", "report.final.bin", -1003, 6},
        {"output is a directory", "", "source.pdf", "a-directory", "report.final.bin", -1003, 6},
        {"missing PNG", "--annot-png nothing.png", "source.pdf", "o9.pdf", "report.final.bin", -1004, 7},
        {"corrupt PNG", "--annot-png broken.png", "source.pdf", "o10.pdf", "report.final.bin", -1004, 7},
        {"PNG is a directory", "--annot-png a-directory", "source.pdf", "o11.pdf", "report.final.bin", -1004, 7},
    };
    for (const Case& c : cases) {
        auto before = listDir(dir);
        Outcome r = docseal(c.options, c.in, c.out, c.attach);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // The code must appear followed by a colon, and stderr must hold exactly one line.
        EXPECT_NE(r.err.find(std::to_string(c.code) + ":"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        // Nothing new next to the inputs (the log folder aside), and no output.
        auto after = listDir(dir);
        // The logs folder is left out of both listings because it may be created even when a call
        // fails.
        after.erase(std::remove(after.begin(), after.end(), std::string("logs")), after.end());
        before.erase(std::remove(before.begin(), before.end(), std::string("logs")), before.end());
        EXPECT_EQ(before, after) << c.name;
        // The directory used as the output already existed, so its existence proves nothing; the
        // check below confirms it stayed empty.
        if (std::string(c.out) != "a-directory") {
            EXPECT_FALSE(exists(path(c.out))) << c.name;
        }
        EXPECT_TRUE(listDir(path("a-directory")).size() == 2) << c.name; // . and ..
    }
}

TEST_F(SealTest, CommandLine)
{
    Outcome help = run(kBin + "docseal --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: docseal [options] INPUT.pdf OUTPUT.pdf ATTACHMENT CUSTOM_DATA"), std::string::npos);
    for (const char* opt : {"--annot-x", "--annot-y", "--annot-width", "--annot-height", "--annot-png", "--title",
                            "--title-font", "--title-x", "--title-y", "--row1", "--row1-font", "--row1-x", "--row1-y",
                            "--row2", "--row2-font", "--row2-x", "--row2-y"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    // Two positional arguments instead of four, a non-numeric coordinate and an unknown option
    // each give exit status 2.
    EXPECT_EQ(run(kBin + "docseal source.pdf out.pdf").status, 2);
    EXPECT_EQ(run(kBin + "docseal --annot-x ten source.pdf out.pdf report.final.bin data").status, 2);
    EXPECT_EQ(run(kBin + "docseal --bogus source.pdf out.pdf report.final.bin data").status, 2);
    // None of the rejected command lines may create the output.
    EXPECT_FALSE(exists(path("out.pdf")));
}

TEST_F(SealTest, CHostSettingsPersistAndOwnerPasswordsDiffer)
{
    if (!exists(kBin + "docseal_c_host")) GTEST_SKIP() << "C host not built";
    Outcome r = run(kBin + "docseal_c_host twice source.pdf one.pdf two.pdf report.final.bin data");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 0\nresult 0\n");
    // The setters ran once before the first call, and both outputs must carry the rect 100 200 140
    // 220.
    checkSealed("source.pdf", "one.pdf", "data", "100 200 140 220");
    checkSealed("source.pdf", "two.pdf", "data", "100 200 140 220");
    auto a = inspect("one.pdf");
    auto b = inspect("two.pdf");
    ASSERT_FALSE(a["encrypt_o"].empty());
    // Each seal must draw a fresh owner password, so the owner entries differ.
    EXPECT_NE(a["encrypt_o"], b["encrypt_o"]);
}

TEST_F(SealTest, CHostDefaults)
{
    if (!exists(kBin + "docseal_c_host")) GTEST_SKIP() << "C host not built";
    Outcome r = run(kBin + "docseal_c_host once source.pdf one.pdf report.final.bin data");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 0\n");
    checkSealed("source.pdf", "one.pdf", "data");
    auto facts = inspect("one.pdf");
    // With no PNG set, the annotation has no appearance.
    EXPECT_EQ(facts["ap"], "none");
}

TEST_F(SealTest, CHostNullArgumentsAreRefusedCleanly)
{
    if (!exists(kBin + "docseal_c_host")) GTEST_SKIP() << "C host not built";
    // The C host prints one result line per call, in the order of its calls.
    Outcome r = run(kBin + "docseal_c_host nulls source.pdf out.pdf report.final.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    // Null input, null attachment, null output, null custom data (taken as empty).
    EXPECT_EQ(r.out, "result -1000\nresult -1002\nresult -1003\nresult 0\n");
    auto facts = inspect("out.pdf");
    // The last call succeeded and wrote out.pdf, which is inspected here.
    EXPECT_EQ(facts["customdata"], "b:d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DocSealLibrary, ExportsExactlyTheEighteenFunctions)
{
    std::string lib = DOCSEAL_BINARY_DIR "/lib/libdocseal.so";
    if (!exists(lib)) GTEST_SKIP() << "libdocseal.so not built";
    if (!haveTool("nm")) GTEST_SKIP() << "nm is not installed";
    // Keeps defined dynamic symbols of code, weak, data, bss and read-only kinds, in either case,
    // and sorts the names for an exact comparison.
    std::string cmd = "nm -D --defined-only " + lib + " | awk '$2 ~ /^[TtWwDdBbVvRrIi]$/ {print $3}' | sort";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    // The exported list must be exactly these eighteen names, with no extra or missing symbol.
    EXPECT_EQ(out,
              "docSeal\nsetAnnotHeight\nsetAnnotLocateX\nsetAnnotLocateY\nsetAnnotPngImagePath\nsetAnnotWidth\n"
              "setRow1LocateX\nsetRow1LocateY\nsetRow1Text\nsetRow1Typeface\nsetRow2LocateX\nsetRow2LocateY\n"
              "setRow2Text\nsetRow2Typeface\nsetTitleLocateX\nsetTitleLocateY\nsetTitleText\nsetTitleTypeface\n");
}

} // namespace
