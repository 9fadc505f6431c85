// Opening files that qpdf encrypted: every revision with its user and owner
// password; decrypted strings and decoded stream data against qpdf's own.
#include <gtest/gtest.h>

#include "pdf_fixture.h"

using namespace crypt_fixture;

namespace {

// Fixture that builds the qpdf-encrypted variants once per suite into a shared directory; every
// test then reads its files from that directory through path().
class QpdfVariants : public ::testing::Test {
protected:
    // Runs once for the whole suite. Without qpdf it returns early and leaves ok_ false, and SetUp
    // skips before it ever checks ok_. An empty dir_ means sharedVariants failed, and message_
    // then says why.
    static void SetUpTestSuite()
    {
        if (!haveTool("qpdf")) return;
        dir_ = sharedVariants(&message_);
        ok_ = !dir_.empty();
    }
    void SetUp() override
    {
        // The skip comes before the assertion, so a machine without qpdf reports skipped tests
        // rather than a failure of ok_.
        if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
        ASSERT_TRUE(ok_) << message_;
    }
    // Builds the variant's path from the shared directory, its name and ".pdf".
    static std::string path(const Variant& v) { return dir_ + "/" + v.name + ".pdf"; }

    static std::string dir_;
    static bool ok_;
    static std::string message_;
};

std::string QpdfVariants::dir_;
// Starts false, so a suite whose setup returned early or failed never passes SetUp.
bool QpdfVariants::ok_ = false;
std::string QpdfVariants::message_;

// Resolves the value under key and returns its raw bytes, or "<missing>" when it is absent or not
// a string, so a failed expectation shows that word rather than an empty string.
std::string stringAt(Pdf_File* file, Gf_DictR dict, const char* key)
{
    Gf_StringR s = file->resolve(dict.getItem(key)).asString();
    return s ? s.getBytes() : std::string("<missing>");
}

}  // namespace

TEST_F(QpdfVariants, EveryPasswordOpensAndDecrypts)
{
    for (const Variant& v : kVariants) {
        // Variants whose user password is empty are left out here; only the ones with a real user
        // and owner pair are opened twice.
        if (!*v.user) continue;
        // Each password is tried on a fresh file; the owner flag must be set only for the owner
        // password.
        for (const char* pw : {v.user, v.owner}) {
            const std::string password = pw;
            SCOPED_TRACE(std::string(v.name) + " with " + password);
            bool owner = false;
            std::unique_ptr<Pdf_File> file;
            ASSERT_NO_THROW(file = openFile(path(v), password, &owner));
            ASSERT_NE(file->readCrypt, nullptr);
            EXPECT_EQ(owner, password == v.owner);

            Gf_DictR trailer = file->getTrailer();
            Gf_DictR info = file->resolve(trailer.getItem("Info")).asDict();
            ASSERT_TRUE(info);
            EXPECT_EQ(stringAt(file.get(), info, "Title"), kTitle);
            // The decrypted bytes are compared as stored, including the UTF-16BE byte order mark,
            // with an explicit length so the zero bytes count.
            EXPECT_EQ(stringAt(file.get(), info, "Author"), std::string("\xFE\xFF\x00\x41\x00\x42", 6));
            Gf_ArrayR keywords = file->resolve(info.getItem("Keywords")).asArray();
            ASSERT_TRUE(keywords);
            // The third keyword holds a zero byte, so the expected string is built with its
            // length.
            EXPECT_EQ(keywords.getItem(2).asString().getBytes(), std::string("\x00\xFF\x10", 3));

            Gf_DictR catalog = file->resolve(trailer.getItem("Root")).asDict();
            Gf_DictR pages = file->resolve(catalog.getItem("Pages")).asDict();
            Gf_DictR page = file->resolve(pages.getItem("Kids").asArray().getItem(0)).asDict();
            // /Annots may itself be indirect, so it is resolved before its first element is taken
            // and resolved in turn.
            Gf_DictR annot = file->resolve(file->resolve(page.getItem("Annots")).asArray().getItem(0)).asDict();
            EXPECT_EQ(stringAt(file.get(), annot, "Contents"), kNote);

            std::vector<unsigned char> content;
            // loadStream decrypts and decodes the content stream by reference; the result must
            // equal the plain content qpdf encrypted.
            file->loadStream(page.getItem("Contents").asRef(), content);
            EXPECT_EQ(std::string(content.begin(), content.end()), kContent);

            std::vector<unsigned char> xmp;
            file->loadStream(catalog.getItem("Metadata").asRef(), xmp);
            EXPECT_EQ(std::string(xmp.begin(), xmp.end()), kMetadata);
        }
    }
}

TEST_F(QpdfVariants, WrongPasswordIsRefused)
{
    for (const Variant& v : kVariants) {
        if (!*v.user) continue;
        SCOPED_TRACE(v.name);
        // Opens the file by hand instead of through openFile, so setPassword can be called
        // directly and its error examined.
        std::unique_ptr<Pdf_File> file(new Pdf_File());
        file->loadXref(new streams::FileInputStream(path(v)));
        file->createDecryptor();
        ASSERT_NE(file->readCrypt, nullptr);
        // Starts true, so the test proves a refused password clears the flag.
        bool owner = true;
        Gf_Error* err = file->readCrypt->setPassword("not it", &owner);
        ASSERT_NE(err, nullptr);
        EXPECT_STREQ(err->message, "Wrong password.");
        EXPECT_FALSE(owner);
    }
}

TEST_F(QpdfVariants, HandlerStateMatchesQpdf)
{
    // Expected handler state per variant: /V, /R, key length in bits, the crypt method and whether
    // metadata is encrypted.
    struct Expect {
        const char* name;
        int v, r, bits;
        Pdf_CryptMethod method;
        bool encryptMetadata;
    } expects[] = {
        {"rc4_40", 1, 2, 40, PDF_CRYPT_RC4, true},
        {"rc4_128", 2, 3, 128, PDF_CRYPT_RC4, true},
        {"aes_128", 4, 4, 128, PDF_CRYPT_AESV2, true},
        {"aes_128_plain_metadata", 4, 4, 128, PDF_CRYPT_AESV2, false},
        {"aes_256_r5", 5, 5, 256, PDF_CRYPT_AESV3, true},
        {"aes_256_r6", 5, 6, 256, PDF_CRYPT_AESV3, true},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        // Each of these variants is opened with the password "user".
        std::unique_ptr<Pdf_File> file = openFile(dir_ + "/" + e.name + ".pdf", "user");
        Pdf_Crypt* c = file->readCrypt;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->version(), e.v);
        EXPECT_EQ(c->revision(), e.r);
        EXPECT_EQ(c->keyLengthBits(), e.bits);
        EXPECT_EQ(c->method(), e.method);
        // In every listed variant strings and streams use the same method, so one expected value
        // serves both.
        EXPECT_EQ(c->streamMethod(), e.method);
        EXPECT_EQ(c->encryptMetadata(), e.encryptMetadata);
    }
}

// Every stream of every variant decodes to what qpdf decodes.
TEST_F(QpdfVariants, StreamDataEqualsQpdfFilteredData)
{
    for (const Variant& v : kVariants) {
        // Variants without a user password are opened with the empty one.
        const std::string password = *v.user ? v.user : "";
        std::unique_ptr<Pdf_File> file = openFile(path(v), password);
        // Object numbers are walked from 1, and each object is looked up with generation 0.
        for (size_t n = 1; n < file->tableSize(); ++n) {
            Gf_RefR ref(static_cast<int>(n), 0);
            if (!file->isStreamObject(ref)) continue;
            Gf_DictR dict = file->resolve(ref).asDict();
            // Reads /Type only when it is a name; otherwise, or when the object has no dictionary,
            // the type stays empty.
            std::string type = dict ? std::string(dict.getItem("Type").asName() ? dict.getItem("Type").asName().toName() : "")
                                    : std::string();
            // Cross-reference and object streams are skipped and never compared.
            if (type == "XRef" || type == "ObjStm") continue;
            SCOPED_TRACE(std::string(v.name) + " object " + std::to_string(n));
            std::string expected;
            // Asks qpdf for object n's filtered data. The password option is left out when it is
            // empty, and qpdf's error output is discarded.
            std::string cmd = "qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data" +
                              (password.empty() ? std::string() : " --password=" + password) + " " +
                              shellQuote(path(v)) + " 2>/dev/null";
            FILE* p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char buf[4096];
            size_t got;
            while ((got = fread(buf, 1, sizeof buf, p)) > 0) expected.append(buf, got);
            int status = pclose(p);
            // A failing or abnormally ending qpdf run skips the object rather than failing the
            // test.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;  // e.g. a hint stream qpdf won't filter
            std::vector<unsigned char> data;
            file->loadStream(ref, data);
            EXPECT_EQ(std::string(data.begin(), data.end()), expected);
        }
    }
}
