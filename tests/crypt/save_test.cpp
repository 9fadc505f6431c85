// Garbage collection and saving: round trips of qpdf-made files, unencrypted
// and re-encrypted with revisions 2 to 5, checked with qpdf and pdfinfo; the
// exact layout of one small file; failed writes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <regex>

#include "file/file_save.h"
#include "pdf_fixture.h"
#include "support/log_capture.h"

using namespace crypt_fixture;

namespace {

// One way of saving that RoundTrip applies to every variant. For any method above zero, method is
// a PDF_CRYPT_ value that setWriteHandler passes to createEncryptor together with keyBits.
struct Revision {
    const char* name;
    int method;  // 0: save unencrypted; -1: keep the copy of the read handler
    int keyBits;
};

// The order matters. RoundTrip names its instances after these entries, and the single-file tests
// index the table directly: kRevisions[4] is R4, AESV2 with a 128-bit key.
const Revision kRevisions[] = {
    {"plain", 0, 0},
    {"same", -1, 0},
    {"R2", PDF_CRYPT_RC4, 40},
    {"R3", PDF_CRYPT_RC4, 128},
    {"R4", PDF_CRYPT_AESV2, 128},
    {"R5", PDF_CRYPT_AESV3, 256},
};

// Replaces the write handler: none, or a new one with user "u" and owner "o".
void setWriteHandler(Pdf_File* file, const Revision& r, int permissions = -3904)
{
    // "same" leaves writeCrypt as openFile left it. For an encrypted source that is the copy of
    // the read handler.
    if (r.method < 0) return;
    // The old handler is deleted here before it is replaced, so the handler is treated as
    // belonging to the Pdf_File.
    delete file->writeCrypt;
    file->writeCrypt = nullptr;
    // Method 0 ("plain") stops here with no write handler, which is how an unencrypted save is
    // asked for.
    if (!r.method) return;
    // The new handler is built from the trailer's /ID array. Permissions are passed on as given,
    // -3904 unless the caller supplies another value.
    file->writeCrypt = new Pdf_Crypt();
    file->writeCrypt->createEncryptor("u", "o", permissions, r.keyBits, file->getTrailer().getItem("ID").asArray(),
                                      r.method);
}

// Names of a folder's entries without "." and "..", in readdir order. Returns an empty list when
// the folder cannot be opened.
std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// State shared by every test in the suite. dir_ is this process's scratch folder. variants_ points
// at the shared variant folder once qpdf has built it, and otherwise falls back to dir_.
class SaveFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = makeTempDir("crypt-save");
        variants_ = dir_;
        // source.pdf is written here as well, so variants_ + "/source.pdf" exists even when the
        // fallback is used. Tests that need only the source therefore run without qpdf.
        std::ofstream(dir_ + "/source.pdf", std::ios::binary) << sourcePdf();
        if (haveTool("qpdf")) {
            // The reason for any failure is kept in message_ so that requireVariants can report it
            // later.
            std::string shared = sharedVariants(&message_);
            variantsOk_ = !shared.empty();
            if (variantsOk_) variants_ = shared;
        }
    }
    // Only this process's folder is removed. The shared variants stay for other test processes and
    // later runs.
    static void TearDownTestSuite() { removeTree(dir_); }

    // GTEST_SKIP and ASSERT_TRUE return only from this helper. Each caller must therefore check
    // HasFatalFailure() and IsSkipped() afterwards and return itself.
    void requireVariants()
    {
        if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
        ASSERT_TRUE(variantsOk_) << message_;
    }

    static std::string dir_;       // this process's output
    static std::string variants_;  // the source and qpdf's variants of it
    static bool variantsOk_;
    static std::string message_;
};

std::string SaveFixture::dir_;
std::string SaveFixture::variants_;
bool SaveFixture::variantsOk_ = false;
std::string SaveFixture::message_;

// Dumps every object of a file as JSON, with stream data inline and left undecoded. Returns the
// path of the dump when qpdf exits 0, otherwise "". The subshell keeps the redirection part of a
// single command.
std::string jsonOf(const std::string& pdf, const std::string& password, const std::string& out)
{
    std::string cmd = "(qpdf --json --json-key=qpdf --json-stream-data=inline --decode-level=none" +
                      (password.empty() ? std::string() : " --password=" + shellQuote(password)) + " " +
                      shellQuote(pdf) + " > " + shellQuote(out) + ")";
    return run(cmd) == 0 ? out : std::string();
}

}  // namespace

// Each instance takes one Revision and loops over every variant, so a failure is traced as
// "<variant> saved <revision>".
class RoundTrip : public SaveFixture, public ::testing::WithParamInterface<Revision> {};

TEST_P(RoundTrip, EveryVariantSurvivesAndEqualsItsSource)
{
    requireVariants();
    if (HasFatalFailure() || IsSkipped()) return;
    const Revision& r = GetParam();
    const std::string py = python();
    const bool pdfinfo = haveTool("pdfinfo");
    const std::string compare = std::string(DOCSEAL_SOURCE_DIR) + "/tests/crypt/compare_json.py";

    for (const Variant& v : kVariants) {
        SCOPED_TRACE(std::string(v.name) + " saved " + r.name);
        const std::string source = variants_ + "/" + v.name + ".pdf";
        const std::string out = dir_ + "/" + v.name + "-" + r.name + ".pdf";
        {
            // The inner block ends the life of the Pdf_File, and of the input stream it was loaded
            // from, before any tool reads the output.
            std::unique_ptr<Pdf_File> file = openFile(source, v.user);
            // removeUnreferencedObjects returns an error pointer, and null means success.
            ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
            setWriteHandler(file.get(), r);
            ASSERT_NO_THROW(pdf_SaveFile(file.get(), out));
        }
        // For example, rc4_40 saved "same" stays encrypted under "user", while classic saved
        // "same" and any variant saved "plain" come out unencrypted.
        const bool encrypted = r.method > 0 || (r.method < 0 && *v.user);
        // New handlers always use "u" and "o". "same" keeps the variant's own passwords, and
        // "plain" needs none.
        const std::string password = r.method > 0 ? "u" : r.method < 0 ? v.user : "";
        const std::string ownerPassword = r.method > 0 ? "o" : v.owner;
        std::string text;
        EXPECT_EQ(run("qpdf --check --password=" + password + " " + shellQuote(out), &text), 0) << text;
        if (pdfinfo) {
            EXPECT_EQ(run("pdfinfo -upw " + shellQuote(password) + " " + shellQuote(out), &text), 0) << text;
        }
        const std::string bytes = readFile(out);
        // Whatever the variant, the saved file is always classic. Object streams, cross-reference
        // streams and incremental /Prev sections must all be gone, including for the objstm,
        // linearized and incremental sources.
        EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
        EXPECT_EQ(bytes.find("/XRef"), std::string::npos);
        EXPECT_EQ(bytes.find("/Prev"), std::string::npos);

        // Checks that the owner password written by the handler is recognised as the owner
        // password, not merely accepted.
        if (encrypted) {
            std::string shown;
            run("qpdf --show-encryption --password=" + ownerPassword + " " + shellQuote(out), &shown);
            EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
        }
        // The object-by-object comparison runs only when a Python interpreter was found.
        if (!py.empty()) {
            // The source's objects, once per variant.
            std::string a = source + ".json";
            // The source's dump is cached beside it in the shared folder. A process that finds
            // none writes its own under its output name and renames it into place, so others never
            // see a half-written dump.
            if (readFile(a).empty()) {
                std::string mine = jsonOf(source, v.user, out + ".src.json");
                if (!mine.empty()) rename(mine.c_str(), a.c_str());  // atomic for other processes
            }
            std::string b = jsonOf(out, password, out + ".json");
            ASSERT_FALSE(a.empty());
            // jsonOf returns "" when qpdf could not read the saved file with the password.
            ASSERT_FALSE(b.empty());
            EXPECT_EQ(run(py + " " + shellQuote(compare) + " " + shellQuote(a) + " " + shellQuote(b), &text), 0)
                << text;
        }
    }
}

// The generator turns each entry's name into the test name, for example
// Revisions/RoundTrip.EveryVariantSurvivesAndEqualsItsSource/R4.
INSTANTIATE_TEST_SUITE_P(Revisions, RoundTrip, ::testing::ValuesIn(kRevisions),
                         [](const ::testing::TestParamInfo<Revision>& info) { return info.param.name; });

// Saves the source with an empty user password, a fixed owner password, permissions 0 and AESV2
// with a 128-bit key. It then checks that qpdf reports revision 4, P = 0, and AESv2 for streams,
// strings and files.
TEST_F(SaveFixture, Aes128WithNoPermissionsAsQpdfReportsIt)
{
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string out = dir_ + "/docseal-like.pdf";
    {
        std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
        ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
        file->writeCrypt = new Pdf_Crypt();
        file->writeCrypt->createEncryptor("", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", 0, 128,
                                          file->getTrailer().getItem("ID").asArray(), PDF_CRYPT_AESV2);
        pdf_SaveFile(file.get(), out);
    }
    std::string shown;
    // An empty password must open the file as the user.
    ASSERT_EQ(run("qpdf --show-encryption --password= " + shellQuote(out), &shown), 0) << shown;
    EXPECT_NE(shown.find("R = 4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("P = 0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
    EXPECT_NE(shown.find("stream encryption method: AESv2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("string encryption method: AESv2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("file encryption method: AESv2"), std::string::npos) << shown;
    // Every line of qpdf's report that mentions "allowed" must say "not allowed", and there must
    // be at least 8 such lines.
    int permissionLines = 0;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("allowed") == std::string::npos) continue;
        ++permissionLines;
        EXPECT_NE(line.find("not allowed"), std::string::npos) << line;
    }
    EXPECT_GE(permissionLines, 8);

    run("qpdf --show-encryption --password=3F2504E0-4F89-41D3-9A0C-0305E82C3301 " + shellQuote(out), &shown);
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    EXPECT_EQ(run("qpdf --check --password= " + shellQuote(out), &shown), 0) << shown;
}

// The whole layout of one small file, byte for byte where it is fixed.
TEST_F(SaveFixture, ExactLayoutOfASmallFile)
{
    // Needs only source.pdf, so this test also runs without qpdf.
    const std::string out = dir_ + "/layout.pdf";
    {
        std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
        ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
        pdf_SaveFile(file.get(), out);
    }
    const std::string s = readFile(out);
    // A 9-byte version line, then "%", four bytes above 127 and a newline: 15 bytes in all.
    ASSERT_EQ(s.compare(0, 15, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), 0);

    // The table holds one entry more than the source's /Size (made when the
    // table was read); it and the unreferenced object 9 are free.
    const size_t xref = s.rfind("\nxref\n") + 1;
    ASSERT_NE(xref, std::string::npos);
    // The source has /Size 10, for objects 0 to 9, so the written table covers 0 to 10.
    ASSERT_EQ(s.compare(xref, 10, "xref\n0 11\n"), 0);
    // "xref\n0 11\n" is 10 bytes long, and every entry after it is exactly 20 bytes.
    const size_t first = xref + 10;
    std::vector<std::string> lines;
    for (int i = 0; i < 11; ++i) lines.push_back(s.substr(first + 20 * static_cast<size_t>(i), 20));
    // The free entries form a chain: 0 points to 9, 9 to 10, and 10 ends the chain with 0.
    EXPECT_EQ(lines[0], "0000000009 65535 f \n");  // heads the chain of free entries
    EXPECT_EQ(lines[9], "0000000010 00001 f \n");  // removed object, generation raised
    EXPECT_EQ(lines[10], "0000000000 00001 f \n");
    // Objects 1 to 8 are in use with generation 0, and each offset must land on that object's "i 0
    // obj" header.
    for (int i = 1; i <= 8; ++i) {
        std::regex inUse("(\\d{10}) 00000 n \n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, inUse)) << lines[i];
        size_t offset = std::stoul(m[1]);
        std::string header = std::to_string(i) + " 0 obj\n";
        EXPECT_EQ(s.compare(offset, header.size(), header), 0) << i;
    }
    // 11 entries of 20 bytes bring the position to the newline before "trailer". The trailer is
    // written one key per line in a fixed order, and startxref must equal the table's own offset.
    const std::string tail = s.substr(first + 220);
    const std::string expected = "\ntrailer\n<<\n  /Size 11\n  /Root 1 0 R\n  /Info 6 0 R\n"
                                 "  /ID [<0123456789ABCDEF0123456789ABCDEF><00112233445566778899AABBCCDDEEFF>]\n"
                                 ">>\n\nstartxref\n" +
                                 std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(tail, expected);
    // Dictionaries are written compactly with their keys sorted. Object 8 directly precedes the
    // table, so the removed object 9 is not written.
    EXPECT_NE(s.find("\n8 0 obj\n<</Contents(A note with \\( parens \\))/NM(n1)/Rect[10 10 30 30]"
                     "/Subtype/Text/Type/Annot>>\nendobj\nxref\n"),
              std::string::npos);
    // sizeof counts the terminating null, hence the -1. The content stream is written unfiltered,
    // with only /Length.
    const std::string contentLength = std::to_string(sizeof kContent - 1);
    EXPECT_NE(s.find("4 0 obj\n<</Length " + contentLength + ">>\nstream\nBT /F1 12 Tf"), std::string::npos);
    EXPECT_NE(s.find("\nendstream\nendobj\n5 0 obj\n"), std::string::npos);
}

// Encrypting adds object 11 for the encryption dictionary, so /Size becomes 12. Both /ID entries
// are written as the first identifier of the source.
TEST_F(SaveFixture, EncryptedTrailerCarriesNewEncryptObjectAndIdTwice)
{
    const std::string out = dir_ + "/layout-encrypted.pdf";
    {
        std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
        ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
        setWriteHandler(file.get(), kRevisions[4]);
        pdf_SaveFile(file.get(), out);
    }
    const std::string s = readFile(out);
    EXPECT_NE(s.find("xref\n0 12\n"), std::string::npos);
    EXPECT_NE(s.find("trailer\n<<\n  /Size 12\n  /Root 1 0 R\n  /Info 6 0 R\n  /Encrypt 11 0 R\n  /ID "
                     "[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]\n>>\n"),
              std::string::npos);
    // The encryption dictionary itself is written in clear.
    EXPECT_NE(s.find("11 0 obj\n<</CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV2/Length 16>>>>/Filter/Standard"),
              std::string::npos);
    // The content stream: 16 bytes of vector, then the data padded to whole blocks.
    const size_t plain = sizeof kContent - 1;
    // The data is padded to the next whole 16-byte block, with at least one byte of padding, and
    // follows a 16-byte vector. The content is 70 bytes: 70/16*16 = 64, plus 32 gives 96, which is
    // 16 for the vector and 80 for the data.
    const std::string aesLength = std::to_string(plain / 16 * 16 + 32);
    EXPECT_NE(s.find("4 0 obj\n<</Length " + aesLength + ">>\nstream\n"), std::string::npos);
    // Neither the page text nor the producer string may appear in clear.
    EXPECT_EQ(s.find("Hello, world"), std::string::npos);
    EXPECT_EQ(s.find("docseal test"), std::string::npos);
}

// After collection the unreferenced object 9 becomes 'd' with generation 1. A second pass must
// leave it at 1 rather than raising it again.
TEST_F(SaveFixture, GarbageCollectionDropsUnreachableAndObjectStreams)
{
    {
        std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
        ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
        const Pdf_XrefEntry& e9 = file->priv->table[9];
        EXPECT_EQ(e9.type, 'd');
        EXPECT_EQ(e9.generation, 1);
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(file->priv->table[i].type, 'n') << i;
        // A second pass removes nothing more.
        ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
        EXPECT_EQ(file->priv->table[9].generation, 1);
    }
    // The second half needs qpdf's objstm variant.
    requireVariants();
    if (HasFatalFailure() || IsSkipped()) return;
    std::unique_ptr<Pdf_File> file = openFile(variants_ + "/objstm.pdf", "");
    ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
    int members = 0;
    // Entries of type 'o' must still hold a loaded object, and no 'n' entry may still be an
    // /ObjStm or /XRef dictionary. members > 0 makes sure the check was not vacuous.
    for (const Pdf_XrefEntry& e : file->priv->table) {
        if (e.type == 'o') {
            ++members;
            EXPECT_FALSE(e.object.isEmpty());
        }
        if (e.type == 'n' && e.object) {
            Gf_DictR d = e.object.asDict();
            Gf_NameR type = d ? d.getItem("Type").asName() : Gf_NameR();
            if (type) {
                EXPECT_STRNE(type.toName(), "ObjStm");
                EXPECT_STRNE(type.toName(), "XRef");
            }
        }
    }
    EXPECT_GT(members, 0);
}

// One string value is reachable from two objects. Saving with encryption must leave the in-memory
// strings as they were, and a second save must give a file that reads back the same.
TEST_F(SaveFixture, SharedStringsAreEncryptedOnceAndTheDocumentStaysPlain)
{
    const std::string out = dir_ + "/shared.pdf";
    std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
    Gf_StringR shared(std::string("shared between two objects"));
    Gf_DictR info = file->resolve(file->getTrailer().getItem("Info")).asDict();
    info.putItem("Subject", shared);
    Gf_RefR extra = file->addObject(Gf_DictR("Shared", shared));
    info.putItem("Extra", extra);
    ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
    setWriteHandler(file.get(), kRevisions[4]);
    pdf_SaveFile(file.get(), out);
    // The string held by the test is still plain text after the encrypted save.
    EXPECT_EQ(shared.getBytes(), "shared between two objects");
    EXPECT_EQ(info.getItem("Title").asString().getBytes(), kTitle);

    // A second save of the same file works as well.
    pdf_SaveFile(file.get(), out + ".2");

    for (const std::string& path : {out, out + ".2"}) {
        // "u" is the user password that setWriteHandler gives new handlers.
        std::unique_ptr<Pdf_File> back = openFile(path, "u");
        Gf_DictR backInfo = back->resolve(back->getTrailer().getItem("Info")).asDict();
        EXPECT_EQ(backInfo.getItem("Subject").asString().getBytes(), "shared between two objects");
        Gf_DictR backExtra = back->resolve(backInfo.getItem("Extra")).asDict();
        EXPECT_EQ(backExtra.getItem("Shared").asString().getBytes(), "shared between two objects");
        EXPECT_EQ(backInfo.getItem("Title").asString().getBytes(), kTitle);
    }
}

// ---- failures ----

namespace {

// Accepts limit bytes, then fails every write.
class FailingStream : public streams::OutputStream {
public:
    // Counts the bytes it accepts and refuses any write that would go past limit. With a limit of
    // 10, writes of 4 and 4 succeed and a following write of 3 fails.
    explicit FailingStream(int64_t limit) : limit_(limit) {}
    using streams::OutputStream::write;
    bool write(const unsigned char*, int len) override
    {
        if (pos_ + len > limit_) return false;
        pos_ += len;
        return true;
    }
    void flush() override {}
    int64_t tell() override { return pos_; }

private:
    int64_t limit_;
    int64_t pos_ = 0;
};

}  // namespace

TEST_F(SaveFixture, FailedWritesAreReported)
{
    // Each limit stops the writer at a different point, and each must end in a PdfException. A
    // fresh file is opened for every limit.
    for (int64_t limit : {0, 10, 300, 900}) {
        std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
        setWriteHandler(file.get(), kRevisions[4]);
        FailingStream out(limit);
        EXPECT_THROW(file->priv->saveXref(&out, nullptr), PdfException) << limit;
    }
}

TEST_F(SaveFixture, UnwritablePlacesLeaveNoPartialFile)
{
    std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
    ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
    EXPECT_THROW(pdf_SaveFile(file.get(), dir_ + "/no-such-folder/out.pdf"), PdfException);

    // A full disk: the file size limit makes the writes fail part way.
    const std::string target = dir_ + "/full/target.pdf";
    // The target sits in a folder of its own, so listDir can show that no temporary file was left
    // beside it.
    ASSERT_EQ(mkdir((dir_ + "/full").c_str(), 0755), 0);
    std::ofstream(target) << "previous contents";
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, going past the 600-byte file size limit makes writes fail instead of
    // ending the test process.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 600;
    setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
        pdf_SaveFile(file.get(), target);
    } catch (const PdfException& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("Failed to save"), std::string::npos) << e.what();
    }
    // The limit and the signal handler are restored before any further check, so later tests in
    // this process are not held to 600 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    // The failed save must leave the earlier contents in place and the folder holding only
    // target.pdf.
    EXPECT_EQ(readFile(target), "previous contents");
    EXPECT_EQ(listDir(dir_ + "/full"), std::vector<std::string>{"target.pdf"});

    // The superuser can write despite mode 0555, so this part runs only for other users.
    if (geteuid() != 0) {
        const std::string locked = dir_ + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
        EXPECT_THROW(pdf_SaveFile(file.get(), locked + "/out.pdf"), PdfException);
        EXPECT_TRUE(listDir(locked).empty());
        // Write permission is restored so that TearDownTestSuite can remove the tree.
        chmod(locked.c_str(), 0755);
    }
}

// The encrypted file is loaded without setPassword being called. A write handler exists, and
// saveXref must throw instead of writing.
TEST_F(SaveFixture, HandlerWithoutKeyRefusesToSave)
{
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    requireVariants();
    if (HasFatalFailure() || IsSkipped()) return;
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    file->loadXref(new streams::FileInputStream(variants_ + "/aes_128.pdf"));
    file->createDecryptor();
    ASSERT_NE(file->writeCrypt, nullptr);
    streams::MemoryOutputStream out;
    EXPECT_THROW(file->priv->saveXref(&out, nullptr), PdfException);
}

// allocObject reserves number 11 without giving it a value. The save writes it as a free entry.
TEST_F(SaveFixture, ReservedNumberWithoutValueIsWrittenFree)
{
    const std::string out = dir_ + "/reserved.pdf";
    std::unique_ptr<Pdf_File> file = openFile(variants_ + "/source.pdf", "");
    ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
    Gf_RefR reserved = file->allocObject();
    ASSERT_EQ(reserved.getNum(), 11);
    pdf_SaveFile(file.get(), out);
    const std::string s = readFile(out);
    EXPECT_NE(s.find("xref\n0 12\n"), std::string::npos);
    EXPECT_EQ(s.find("11 0 obj"), std::string::npos);
    const size_t xref = s.rfind("\nxref\n") + 1;
    // Entry 10 now points on to 11 with generation 1, and entry 11 ends the free chain with
    // generation 0.
    EXPECT_EQ(s.substr(xref + 10 + 20 * 10, 40), "0000000011 00001 f \n0000000000 00000 f \n");
    if (haveTool("qpdf")) {
        std::string text;
        EXPECT_EQ(run("qpdf --check " + shellQuote(out), &text), 0) << text;
    }
}
