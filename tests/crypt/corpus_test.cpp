// The security handler over the encrypted files of the corpus: which
// passwords open them (and as whom) agrees with qpdf, and every file that
// opens is saved unencrypted with the same objects as qpdf decrypts.
#include <gtest/gtest.h>

#include "file/file_save.h"
#include "pdf_fixture.h"

using namespace crypt_fixture;

namespace {

const char* const kPasswords[] = {"", "user", "owner", "view", "master", "wwwww", "attachment"};

std::vector<std::string> encryptedCorpusFiles()
{
    std::vector<std::string> names;
    for (const std::string& name : test_support::listFiles(DOCSEAL_CORPUS_DIR, ".pdf"))
        if (readFile(std::string(DOCSEAL_CORPUS_DIR) + "/" + name).find("/Encrypt") != std::string::npos)
            names.push_back(name);
    return names;
}

// qpdf's verdict: 0 wrong password or unreadable, 1 user, 2 owner.
int qpdfVerdict(const std::string& path, const std::string& password)
{
    std::string text;
    run("qpdf --show-encryption --password=" + shellQuote(password) + " " + shellQuote(path), &text);
    if (text.find("Supplied password is owner password") != std::string::npos) return 2;
    if (text.find("Supplied password is user password") != std::string::npos) return 1;
    return 0;
}

std::unique_ptr<Pdf_File> openCorpusFile(const std::string& path)
{
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    try {
        file->loadXref(new streams::FileInputStream(path));
    } catch (const PdfException&) {
        file.reset(new Pdf_File());
        if (file->repairXref(new streams::FileInputStream(path))) throw PdfException("cannot repair");
    }
    file->createDecryptor();
    return file;
}

int ourVerdict(const std::string& path, const std::string& password)
{
    try {
        std::unique_ptr<Pdf_File> file = openCorpusFile(path);
        if (!file->readCrypt) return 0;
        bool owner = false;
        if (file->readCrypt->setPassword(password, &owner)) return 0;
        if (owner) return 2;
        // The user password is tried first; it may be the owner password too.
        return file->readCrypt->setOwnerPassword(password) ? 1 : 2;
    } catch (const PdfException&) {
        return 0;
    }
}

// Files this handler refuses on purpose, with the reason.
const char* knownRefusal(const std::string& name)
{
    // /V 2 without /Length: the key is 40 bits by default, but the file was
    // made with 128.
    if (name == "bad-encryption-length.pdf") return "missing /Length";
    return nullptr;
}

}  // namespace

// The cases below are made from the encrypted files found: without the
// corpus there are none, which this case reports.
TEST(CryptCorpus, HoldsEncryptedFiles)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    EXPECT_GE(encryptedCorpusFiles().size(), 40u);
}

class EncryptedCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(EncryptedCorpus, PasswordsAgreeWithQpdfAndSavedObjectsMatch)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR);
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string& name = GetParam();
    const std::string path = std::string(DOCSEAL_CORPUS_DIR) + "/" + name;
    const std::string py = python();
    const std::string compare = std::string(DOCSEAL_SOURCE_DIR) + "/tests/crypt/compare_json.py";

    std::string working;
    bool opens = false;
    for (const char* password : kPasswords) {
        SCOPED_TRACE(std::string("password \"") + password + "\"");
        int ours = ourVerdict(path, password);
        int theirs = test_support::kSanitized ? ours : qpdfVerdict(path, password);
        if (ours != theirs) {
            const char* reason = knownRefusal(name);
            EXPECT_TRUE(ours == 0 && reason) << "ours " << ours << ", qpdf " << theirs;
        }
        if (ours != 0 && !opens) {
            opens = true;
            working = password;
        }
    }
    if (!opens) return;

    // The permission bits read equal qpdf's, also where a file stores them unsigned.
    if (!test_support::kSanitized) {
        std::string text;
        run("qpdf --show-encryption --password=" + shellQuote(working) + " " + shellQuote(path), &text);
        size_t at = text.find("P = ");
        std::unique_ptr<Pdf_File> file = openCorpusFile(path);
        bool owner;
        if (at != std::string::npos && file->readCrypt && !file->readCrypt->setPassword(working, &owner)) {
            EXPECT_EQ(file->readCrypt->permissions(), std::stoi(text.substr(at + 4)));
        }
    }
    if (py.empty() && !test_support::kSanitized) return;

    // Saved unencrypted, it holds the objects qpdf decrypts from the source.
    const std::string dir = makeTempDir("crypt-corpus");
    const std::string out = dir + "/out.pdf";
    try {
        std::unique_ptr<Pdf_File> file = openCorpusFile(path);
        bool owner;
        ASSERT_EQ(file->readCrypt->setPassword(working, &owner), nullptr);
        ASSERT_EQ(file->removeUnreferencedObjects(), nullptr);
        delete file->writeCrypt;
        file->writeCrypt = nullptr;
        pdf_SaveFile(file.get(), out);
    } catch (const PdfException& e) {
        removeTree(dir);
        FAIL() << e.what();
    }
    if (test_support::kSanitized) {  // the optimised tree compares the saved file
        removeTree(dir);
        return;
    }
    std::string text;
    const std::string a = out + ".src.json";
    const std::string b = out + ".json";
    bool sourceClean = run("(qpdf --json --json-key=qpdf --json-stream-data=inline --decode-level=none --password=" +
                           shellQuote(working) + " " + shellQuote(path) + " > " + shellQuote(a) + ")") == 0;
    EXPECT_EQ(run("qpdf --check " + shellQuote(out), &text), 0) << text;
    if (sourceClean) {  // else qpdf itself repairs or warns about the source
        EXPECT_EQ(run("(qpdf --json --json-key=qpdf --json-stream-data=inline --decode-level=none " + shellQuote(out) +
                      " > " + shellQuote(b) + ")"),
                  0);
        EXPECT_EQ(run(py + " " + shellQuote(compare) + " " + shellQuote(a) + " " + shellQuote(b), &text), 0) << text;
    }
    removeTree(dir);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncryptedCorpus);
INSTANTIATE_TEST_SUITE_P(Files, EncryptedCorpus, ::testing::ValuesIn(encryptedCorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string label;
                             for (char c : info.param.substr(0, info.param.size() - 4))
                                 label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return label;
                         });
