// Saving documents, refusing to save onto the source, wide paths, passwords,
// and the load and save of qpdf-made variants keeping every page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

#include "document/doc_test_util.h"
#include "file/crypt.h"

namespace {

// A three-page document with a line of text on each page.
std::string threePageSource()
{
    // Objects are numbered from 1 in this order: catalog 1, page tree 2, pages 3 to 5, their
    // content streams 6 to 8, font 9; the pages take MediaBox and the /F1 font from the tree.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
        streamObject(textContent("First page text")),
        streamObject(textContent("Second page text")),
        streamObject(textContent("Third page text")),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    // The info dictionary becomes object 10, which the trailer's /Info 10 0 R names.
    objects.push_back("<< /Producer (docseal tests) >>");
    return buildPdf(objects, 1, "/Info 10 0 R");
}

// The page count as qpdf prints it, e.g. "3\n"; any non-zero exit status turns into "failed".
std::string qpdfPages(const std::string& path, const std::string& password)
{
    int status = 0;
    std::string out = runCommand("qpdf --show-npages --password=" + shellQuote(password) + " " + shellQuote(path) +
                                     " 2>/dev/null",
                                 &status);
    return status == 0 ? out : "failed";
}

// Text of every page as pdftotext writes it to standard output; the one password is given as both
// owner and user password, and a non-zero exit status yields "failed".
std::string pdfText(const std::string& path, const std::string& password)
{
    int status = 0;
    std::string out = runCommand("pdftotext -q -opw " + shellQuote(password) + " -upw " + shellQuote(password) + " " + shellQuote(path) + " - 2>/dev/null",
                                 &status);
    return status == 0 ? out : "failed";
}

// Adds a /Text annotation to the first page, saves, and checks the output with qpdf (structure,
// page count, annotation) and, when installed, pdftotext (text unchanged from the source).
TEST(Save, RoundTripKeepsPagesAndAnnotation)
{
    TempDir dir;
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    writeFile(in, threePageSource());
    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(in), "")), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    Pdf_Page* page = doc.loadPage();
    ASSERT_NE(page, nullptr);
    Gf_DictR annot(true);
    annot.putName("Type", "Annot");
    annot.putName("Subtype", "Text");
    annot.putItem("Rect", Gf_ArrayR(10, 10, 50, 50));
    // The annotation becomes an indirect object of the file and the page refers to it by
    // reference; addAnnot reports success as 0.
    Gf_RefR annotRef = doc.getFile()->addObject(annot);
    ASSERT_EQ(page->addAnnot(annotRef), 0);
    ASSERT_EQ(errorText(doc.saveW(widen(out))), "");

    // The skip comes after the save, so loading, annotating and saving still run without qpdf.
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    int status = 0;
    runCommand("qpdf --check " + shellQuote(out) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qpdfPages(out, ""), "3\n");
    // The first page lists the annotation, a /Text annotation.
    std::string first = runCommand("qpdf --show-object=3 " + shellQuote(out) + " 2>/dev/null");
    EXPECT_NE(first.find("/Annots"), std::string::npos) << first;
    // qpdf's JSON output of the objects is searched for the annotation's subtype, because
    // --show-object=3 prints only the page dictionary with its /Annots reference.
    std::string json = runCommand("qpdf --json --json-key=qpdf " + shellQuote(out) + " 2>/dev/null");
    EXPECT_NE(json.find("\"/Subtype\": \"/Text\""), std::string::npos) << json;
    if (haveTool("pdftotext")) {
        EXPECT_EQ(pdfText(out, ""), pdfText(in, ""));
    }
}

// The page at object 3 has no /Type; the saved copy must still load it as its first page, under
// the same object number, holding the one annotation added.
TEST(Save, FirstLeafWithoutTypeGetsTheAnnotation)
{
    // The annotation lands on the real first page, which saving keeps.
    TempDir dir;
    std::string in = dir.file("notype.pdf"), out = dir.file("notype-out.pdf");
    writeFile(in, buildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                            "<< /Parent 2 0 R /MediaBox [0 0 300 300] >>"}));
    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(in), "")), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    Pdf_Page* page = doc.loadPage();
    ASSERT_NE(page, nullptr);
    Gf_DictR annot(true);
    annot.putName("Subtype", "FileAttachment");
    Gf_RefR annotRef = doc.getFile()->addObject(annot);
    ASSERT_EQ(page->addAnnot(annotRef), 0);
    ASSERT_EQ(errorText(doc.saveW(widen(out))), "");

    Pdf_Document copy;
    ASSERT_EQ(errorText(copy.loadW(widen(out), "")), "");
    ASSERT_EQ(errorText(copy.loadPageList()), "");
    Pdf_Page* saved = copy.loadPage();
    ASSERT_NE(saved, nullptr);
    // The saved first page keeps the source's object number 3.
    EXPECT_EQ(saved->getRef().asRef().getNum(), 3);
    ASSERT_EQ(saved->getAnnotCount(), 1);
    EXPECT_EQ(saved->getAnnotSubtype(0), 18);
}

// Each spelling reaches the file the document was read from: the plain path, a path through
// sub/.., a doubled slash with a . component, a symbolic link and a hard link; every one must be
// refused.
TEST(Save, OntoTheSourceFileIsRefusedHoweverSpelled)
{
    TempDir dir;
    std::string in = dir.file("source.pdf");
    std::string bytes = threePageSource();
    writeFile(in, bytes);
    // sub must exist for sub/../source.pdf to resolve on the file system.
    mkdir(dir.file("sub").c_str(), 0700);
    ASSERT_EQ(symlink(in.c_str(), dir.file("link.pdf").c_str()), 0);
    // The hard link shares no path with the source, only the file itself.
    ASSERT_EQ(link(in.c_str(), dir.file("hard.pdf").c_str()), 0);

    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(in), "")), "");
    const std::string spellings[] = {in, dir.path() + "/sub/../source.pdf", dir.path() + "//./source.pdf",
                                     dir.file("link.pdf"), dir.file("hard.pdf")};
    for (const std::string& target : spellings) {
        Gf_Error* err = doc.saveW(widen(target));
        ASSERT_NE(err, nullptr) << target;
        // The refusal's message mentions the file being read from, and err->line shows every
        // spelling fails at the same place in the code.
        EXPECT_NE(std::string(err->message).find("read from"), std::string::npos) << err->message;
        EXPECT_EQ(err->line, 747);
    }
    // The source is untouched and the document still saves elsewhere.
    EXPECT_EQ(readFile(in), bytes);
    EXPECT_EQ(errorText(doc.saveW(widen(dir.file("elsewhere.pdf")))), "");
    // lstat does not follow the link, so this shows the refused save left link.pdf a symbolic link
    // instead of replacing it with a regular file.
    struct stat info;
    ASSERT_EQ(lstat(dir.file("link.pdf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Saving into a folder that does not exist, and onto a directory, must both fail and leave no
// temporary or partial file behind: the folder then lists only in.pdf.
TEST(Save, UnwritablePlaceFailsWithoutPartialOutput)
{
    TempDir dir;
    std::string in = dir.file("in.pdf");
    writeFile(in, threePageSource());
    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(in), "")), "");
    Gf_Error* err = doc.saveW(widen(dir.file("missing-folder/out.pdf")));
    ASSERT_NE(err, nullptr);
    // The error names saveW as the function that failed.
    EXPECT_STREQ(err->function, "Pdf_Document::saveW");
    // A directory as the target is refused too, and nothing is left behind.
    err = doc.saveW(widen(dir.path()));
    ASSERT_NE(err, nullptr);
    // ls -A lists hidden entries too, so a leftover dot-file would break the match.
    std::string listing = runCommand("ls -A " + shellQuote(dir.path()));
    EXPECT_EQ(listing, "in.pdf\n");
}

// Non-ASCII names must reach the file system as UTF-8 on both load and save; the names mix two-,
// three- and four-byte UTF-8 sequences.
TEST(Save, WidePathsReachTheFileSystemAsUtf8)
{
    TempDir dir;
    const std::string name = "\xC3\xBCnic\xC3\xB6" "de \xE6\x96\x87\xE4\xBB\xB6 \xF0\x9F\x93\x84.pdf";
    std::string in = dir.file(name);
    writeFile(in, threePageSource());
    UString wide = widen(in);
    ASSERT_FALSE(wide.empty());
    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(wide, "")), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    UString out = widen(dir.file("\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x84 copy.pdf"));
    ASSERT_EQ(errorText(doc.saveW(out)), "");
    // access checks that the save created the file under the exact UTF-8 bytes of the name.
    EXPECT_EQ(access(dir.file("\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x84 copy.pdf").c_str(), R_OK), 0);
    // The same file through the pointer form.
    Pdf_Document again;
    // c_str() hands the wide path over as a pointer, the other form of loadW.
    EXPECT_EQ(errorText(again.loadW(out.c_str(), "")), "");
    // A lone surrogate has no UTF-8 form: refused, nothing opened.
    UString broken = widen(dir.path() + "/x");
    broken.push_back(u'\xD800');
    Pdf_Document bad;
    EXPECT_NE(bad.loadW(broken, ""), nullptr);
}

// ---- passwords ----

class Encrypted : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body as well; each test gets a fresh three-page plain.pdf
    // in its own temporary folder.
    void SetUp() override
    {
        if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
        writeFile(dir.file("plain.pdf"), threePageSource());
    }
    // Runs qpdf with args on plain.pdf and writes name in the fixture's folder; qpdf reports
    // success with warnings as exit status 3, so that also counts as made. A failure is only
    // recorded, and the path is returned anyway.
    std::string make(const std::string& name, const std::string& args)
    {
        std::string out = dir.file(name);
        int status = 0;
        runCommand("qpdf " + args + " " + shellQuote(dir.file("plain.pdf")) + " " + shellQuote(out) +
                       " >/dev/null 2>&1",
                   &status);
        EXPECT_TRUE(status == 0 || status == 3) << args;
        return out;
    }
    TempDir dir;
};

// One file opened three times: with the user password (no owner access), the owner password (owner
// access) and a wrong password.
TEST_F(Encrypted, UserOwnerAndWrongPasswords)
{
    std::string path = make("aes.pdf", "--encrypt user owner 128 --use-aes=y --");
    {
        Pdf_Document doc;
        ASSERT_EQ(errorText(doc.loadW(widen(path), "user")), "");
        EXPECT_FALSE(doc.hasOwnerAccess());
        EXPECT_EQ(doc.getPassword(), "user");
        // Loading sets up write encryption with the same method as the source's read encryption.
        ASSERT_NE(doc.getFile()->writeCrypt, nullptr);
        EXPECT_EQ(doc.getFile()->writeCrypt->method(), doc.getFile()->readCrypt->method());
    }
    {
        Pdf_Document doc;
        ASSERT_EQ(errorText(doc.loadW(widen(path), "owner")), "");
        EXPECT_TRUE(doc.hasOwnerAccess());
    }
    {
        Pdf_Document doc;
        Gf_Error* err = doc.loadW(widen(path), "wrong");
        ASSERT_NE(err, nullptr);
        EXPECT_NE(std::string(err->message).find("Wrong password."), std::string::npos);
        EXPECT_EQ(err->line, 504);
        // After a wrong password the document holds no file.
        EXPECT_EQ(doc.getFile(), nullptr);
    }
}

TEST(Passwords, EmptyPasswordMatchingOnlyTheOwnerKeepsTheFile)
{
    // A revision 5 file whose owner password is empty and whose user
    // password is not.
    TempDir dir;
    std::string plain = dir.file("plain.pdf"), locked = dir.file("locked.pdf");
    writeFile(plain, threePageSource());
    {
        Pdf_Document doc;
        ASSERT_EQ(errorText(doc.loadW(widen(plain), "")), "");
        Pdf_File* file = doc.getFile();
        // The loaded file's write encryption is swapped for a new encryptor with user password
        // "user" and an empty owner password; the old one is deleted first so it is not leaked.
        delete file->writeCrypt;
        file->writeCrypt = new Pdf_Crypt();
        file->writeCrypt->createEncryptor("user", "", 0, 256, doc.getFileId().asArray(), 3);
        ASSERT_EQ(errorText(doc.saveW(widen(locked))), "");
    }
    Pdf_Document doc;
    // The empty password is refused even though it matches the owner password, yet the file stays
    // loaded (getFile is not null), and the same document can then try again.
    Gf_Error* err = doc.loadW(widen(locked), "");
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err->message, "Wrong password.");
    EXPECT_EQ(err->line, 501);
    EXPECT_NE(doc.getFile(), nullptr);
    // The user password opens it.
    EXPECT_EQ(errorText(doc.loadW(widen(locked), "user")), "");
    EXPECT_FALSE(doc.hasOwnerAccess());
}

// ---- qpdf-made variants keep every page ----

struct Variant {
    // Suffix of the test's name, also what PrintTo shows.
    const char* name;
    // qpdf options that turn plain.pdf into this variant; empty means a plain rewrite.
    const char* args;
    // Password the variant is opened and read back with; empty for none.
    const char* password;
};

// Lets gtest print a variant by its name instead of its raw bytes.
void PrintTo(const Variant& c, std::ostream* os)
{
    *os << c.name;
}


class Variants : public ::testing::TestWithParam<Variant> {};

// Each variant is made by qpdf from the three-page source, loaded with its password, saved, and
// compared with its source by qpdf's page count and pdftotext's text; the third page's text must
// survive.
TEST_P(Variants, LoadAndSaveKeepEveryPage)
{
    if (!haveTool("qpdf") || !haveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    const Variant& v = GetParam();
    TempDir dir;
    std::string plain = dir.file("plain.pdf"), source = dir.file("source.pdf"), copy = dir.file("copy.pdf");
    writeFile(plain, threePageSource());
    int status = 0;
    runCommand(std::string("qpdf ") + v.args + " " + shellQuote(plain) + " " + shellQuote(source) + " >/dev/null 2>&1",
               &status);
    // As in Encrypted::make, status 3 is accepted alongside 0.
    ASSERT_TRUE(status == 0 || status == 3) << v.args;

    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(source), v.password)), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    EXPECT_EQ(doc.getPageCount(), 3);
    ASSERT_NE(doc.loadPage(), nullptr);
    ASSERT_EQ(errorText(doc.saveW(widen(copy))), "");

    // The copy is read with the variant's password, just like the source.
    EXPECT_EQ(qpdfPages(copy, v.password), qpdfPages(source, v.password));
    EXPECT_EQ(qpdfPages(copy, v.password), "3\n");
    std::string text = pdfText(copy, v.password);
    EXPECT_EQ(text, pdfText(source, v.password));
    EXPECT_NE(text.find("Third page text"), std::string::npos);
}

// Appends an update that replaces the second page's contents.
std::string withIncrementalUpdate(const std::string& base)
{
    // Finds the last startxref; the number after its 10 characters "startxref\n" is the byte
    // offset of the base file's cross-reference table, which becomes /Prev.
    std::string::size_type at = base.rfind("startxref\n");
    long previous = std::stol(base.substr(at + 10));
    std::string out = base;
    std::string data = textContent("Updated second page");
    // The new object 7 starts at the end of the base, and this offset goes into its
    // cross-reference entry.
    size_t offset = out.size();
    // Object 7 is the second page's content stream in threePageSource, so redefining it replaces
    // that page's text.
    out += "7 0 obj\n" + streamObject(data) + "\nendobj\n";
    size_t xref = out.size();
    char line[32];
    // Each classic entry is 20 bytes: a 10-digit offset, a 5-digit generation, n, then space and
    // newline; offset 1234 gives "0000001234 00000 n \n".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    // Two subsections: object 0 as the head of the free list, and the single object 7.
    out += "xref\n0 1\n0000000000 65535 f \n7 1\n" + std::string(line);
    // /Size 11 covers objects 0 to 10 of the base; /Prev chains back to the base table, so every
    // other object is still found there.
    out += "trailer\n<< /Size 11 /Root 1 0 R /Info 10 0 R /Prev " + std::to_string(previous) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The saved copy must show the update's text on the second page and none of the replaced text.
TEST(Save, IncrementalUpdateKeepsTheNewestVersion)
{
    if (!haveTool("qpdf") || !haveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    TempDir dir;
    std::string source = dir.file("updated.pdf"), copy = dir.file("copy.pdf");
    writeFile(source, withIncrementalUpdate(threePageSource()));
    Pdf_Document doc;
    ASSERT_EQ(errorText(doc.loadW(widen(source), "")), "");
    ASSERT_EQ(errorText(doc.loadPageList()), "");
    ASSERT_EQ(errorText(doc.saveW(widen(copy))), "");
    EXPECT_EQ(qpdfPages(copy, ""), "3\n");
    std::string text = pdfText(copy, "");
    EXPECT_EQ(text, pdfText(source, ""));
    EXPECT_NE(text.find("Updated second page"), std::string::npos);
    EXPECT_EQ(text.find("Second page text"), std::string::npos);
}

// Real files of the corpus (a hybrid cross-reference file among them) keep
// their pages and text through a load and a save.
TEST(SaveCorpus, CorpusFilesKeepEveryPage)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    if (!haveTool("qpdf") || !haveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    const char* names[] = {"hybrid-xref.pdf", "good17.pdf", "good18.pdf", "11-pages.pdf",
                           "outlines-with-actions.pdf", "outlines-with-loop.pdf", "inherited-rotate.pdf"};
    TempDir dir;
    for (const char* name : names) {
        std::string source = std::string(DOCSEAL_CORPUS_DIR) + "/" + name;
        // SCOPED_TRACE tags any failure in this iteration with the file's name.
        SCOPED_TRACE(name);
        // A missing corpus file fails the test instead of skipping it.
        ASSERT_EQ(access(source.c_str(), R_OK), 0) << source;
        // Each copy gets its own name, so one file's output never overwrites another's.
        std::string copy = dir.file(std::string("copy-") + name);
        Pdf_Document doc;
        ASSERT_EQ(errorText(doc.loadW(widen(source), "")), "");
        ASSERT_EQ(errorText(doc.loadPageList()), "");
        ASSERT_EQ(errorText(doc.saveW(widen(copy))), "");
        EXPECT_EQ(qpdfPages(copy, ""), qpdfPages(source, ""));
        EXPECT_EQ(pdfText(copy, ""), pdfText(source, ""));
    }
}

// Each Variant becomes one test named by its name, which gtest requires to hold only letters,
// digits and underscores; the rc4 variants need --allow-weak-crypto for qpdf to write them,
// aes_256 is opened with the owner password and aes_128_empty_user with the empty user password.
INSTANTIATE_TEST_SUITE_P(
    Qpdf, Variants,
    ::testing::Values(Variant{"plain", "", ""},
                      Variant{"object_streams", "--object-streams=generate", ""},
                      Variant{"linearized", "--linearize", ""},
                      Variant{"rc4_40", "--allow-weak-crypto --encrypt U O 40 --", "U"},
                      Variant{"rc4_128", "--allow-weak-crypto --encrypt U O 128 --use-aes=n --", "U"},
                      Variant{"aes_128", "--encrypt U O 128 --use-aes=y --", "U"},
                      Variant{"aes_256_r5", "--encrypt U O 256 --force-R5 --", "U"},
                      Variant{"aes_256", "--encrypt U O 256 --", "O"},
                      Variant{"aes_128_empty_user", "--encrypt '' O 128 --use-aes=y --", ""}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
