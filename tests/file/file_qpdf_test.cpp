// Files that qpdf makes from a small source document (object streams,
// linearized, encrypted with every revision), an incremental update and a
// hybrid file: every object and every decoded stream must equal what
// `qpdf --show-object=N [--filtered-stream-data]` prints.
#include <gtest/gtest.h>

#include "file_fixture.h"

using namespace file_test;

namespace {

// One kind of file the parametrized test builds and checks; its name is both the test's name and
// the output file's name, and the two passwords are empty strings for files without encryption.
struct Variant {
    const char* name;
    const char* qpdfArgs;  // null: made by the test itself
    const char* userPassword;
    const char* ownerPassword;
};

// Entries with null arguments are built by makeVariant from incrementalUpdate or hybridFile. The
// encrypted ones give qpdf "U" and "O" as user and owner passwords, and the test opens each with
// the same two strings; the RC4 variants also pass --allow-weak-crypto to qpdf.
const Variant kVariants[] = {
    {"classic", "", "", ""},
    {"objstm", "--object-streams=generate", "", ""},
    {"linearized", "--linearize", "", ""},
    {"objstm_linearized", "--object-streams=generate --linearize", "", ""},
    {"incremental", nullptr, "", ""},
    {"hybrid", nullptr, "", ""},
    {"rc4_40", "--allow-weak-crypto --encrypt U O 40 --", "U", "O"},
    {"rc4_128", "--allow-weak-crypto --encrypt U O 128 --use-aes=n --", "U", "O"},
    {"aes_128", "--encrypt U O 128 --use-aes=y --", "U", "O"},
    {"aes_256_r5", "--encrypt U O 256 --force-R5 --", "U", "O"},
    {"aes_256_r6", "--encrypt U O 256 --", "U", "O"},
    {"aes_128_objstm", "--object-streams=generate --encrypt U O 128 --use-aes=y --", "U", "O"},
};

// The source document with an update appended: objects 3 and 5 replaced
// (5 no longer uses 6), object 11 added, object 6 deleted.
std::string incrementalUpdate(const std::string& base)
{
    std::string text = base;
    // The last "startxref" belongs to the newest section; skipping its nine letters and the
    // newline after them leaves the offset that becomes this update's /Prev.
    size_t sx = text.rfind("startxref");
    int64_t prev = std::stoll(text.substr(sx + 10));
    // Each offset is taken before its object is appended, so it is the position of that object's
    // "N 0 obj" header.
    int64_t off3 = static_cast<int64_t>(text.size());
    text += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
            "/Resources << /Font << /F1 7 0 R >> >> /Extra 11 0 R >>\nendobj\n";
    int64_t off5 = static_cast<int64_t>(text.size());
    text += "5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 180 >>\nendobj\n";
    int64_t off11 = static_cast<int64_t>(text.size());
    text += "11 0 obj\n(added in the update)\nendobj\n";
    int64_t xref = static_cast<int64_t>(text.size());
    char line[64];
    // Each entry is exactly 20 bytes: ten digits, space, five digits, space, type letter, space,
    // newline. Entry 0 now names object 6 as the first free number.
    text += "xref\n0 1\n0000000006 65535 f \n3 1\n";
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off3));
    text += line;
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off5));
    text += "5 1\n" + std::string(line);
    // Object 6 is freed with its generation raised to 1, and its next-free field of 0 closes the
    // chain.
    text += "6 1\n0000000000 00001 f \n11 1\n";
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off11));
    text += line;
    // /Size 12 covers numbers 0 to 11 now that 11 exists, and /Prev chains back to the original
    // section so unchanged objects still resolve.
    text += "trailer\n<< /Size 12 /Root 1 0 R /Info 8 0 R /Prev " + std::to_string(prev) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text;
}

// A hybrid file: a classic section for objects 0..10 whose trailer's
// /XRefStm names a cross-reference stream for object 11 (kept in object
// stream 12), 12 and 13.
std::string hybridFile()
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Hidden 11 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.stream(4, "/Filter /FlateDecode", deflate("0 0 m 100 100 l S\n"));
    for (int i = 5; i <= 10; ++i) b.object(i, "<< /Filler " + std::to_string(i) + " >>");
    // The object stream header pairs each number with its offset from /First; with /First set to
    // the header's length (5 here), object 11 starts at relative offset 0.
    std::string members = "11 0 ";
    std::string body = "<< /InObjectStream (yes) /Num 11 >>";
    std::string objstmData = members + body;
    int64_t off12 = b.stream(12, "/Type /ObjStm /N 1 /First " + std::to_string(members.size()) +
                                     " /Filter /FlateDecode",
                             deflate(objstmData));
    // Cross-reference stream 13: entries 11 (compressed), 12 and 13.
    int64_t off13 = static_cast<int64_t>(b.text().size());
    // Packs one record for /W [1 3 1]: a type byte, field 2 as three big-endian bytes, and field 3
    // as one byte. For example, rec(2, 12, 0) gives 02 00 00 0C 00, meaning "compressed in object
    // stream 12, index 0".
    auto rec = [](int type, int64_t f2, int f3) {
        std::string r;
        r.push_back(static_cast<char>(type));
        r.push_back(static_cast<char>((f2 >> 16) & 0xff));
        r.push_back(static_cast<char>((f2 >> 8) & 0xff));
        r.push_back(static_cast<char>(f2 & 0xff));
        r.push_back(static_cast<char>(f3));
        return r;
    };
    // The records follow /Index [11 3] in order: object 11 in stream 12, then the file offsets of
    // streams 12 and 13.
    std::string records = rec(2, 12, 0) + rec(1, off12, 0) + rec(1, off13, 0);
    b.stream(13, "/Type /XRef /Size 14 /W [1 3 1] /Index [11 3]", records);
    return b.finish("/Root 1 0 R /XRefStm " + std::to_string(off13));
}

class QpdfVariants : public ::testing::TestWithParam<Variant> {
protected:
    // Without qpdf, dir_ stays null; the test skips before makeVariant would use it.
    static void SetUpTestSuite()
    {
        if (!haveTool("qpdf")) return;
        dir_ = new TempDir();
        source_ = dir_->file("source.pdf");
        writeFile(source_, sampleDocument());
    }
    static void TearDownTestSuite()
    {
        // When qpdf is absent this deletes a null pointer, which does nothing.
        delete dir_;
        dir_ = nullptr;
    }

    std::string makeVariant(const Variant& v)
    {
        std::string out = dir_->file(std::string(v.name) + ".pdf");
        // qpdf exit status 3 means success with warnings, so it is accepted along with 0.
        if (v.qpdfArgs) {
            std::string cmd = std::string("qpdf ") + v.qpdfArgs + " " + shellQuote(source_) + " " + shellQuote(out);
            int rc = run(cmd);
            EXPECT_TRUE(rc == 0 || rc == 3) << cmd;
        } else if (std::string(v.name) == "incremental") {
            writeFile(out, incrementalUpdate(readFile(source_)));
        } else {
            writeFile(out, hybridFile());
        }
        return out;
    }

    static TempDir* dir_;
    static std::string source_;
};

TempDir* QpdfVariants::dir_ = nullptr;
std::string QpdfVariants::source_;

// Runs qpdf --show-object on one object. With streamData it prints the decoded data. Without it,
// the leading "Object is stream" line is stripped so that only a parseable dictionary remains. The
// exit status is ignored; only the output is used.
std::string qpdfShow(const std::string& path, int num, const std::string& password, bool streamData)
{
    std::string out;
    std::string cmd = "qpdf";
    if (!password.empty()) cmd += " --password=" + shellQuote(password);
    cmd += " --show-object=" + std::to_string(num);
    if (streamData) cmd += " --filtered-stream-data";
    cmd += " " + shellQuote(path);
    run(cmd, &out);
    static const char kStream[] = "Object is stream.  Dictionary:\n";
    // sizeof counts the terminating NUL, hence the minus one.
    if (!streamData && out.compare(0, sizeof kStream - 1, kStream) == 0) out.erase(0, sizeof kStream - 1);
    return out;
}

}  // namespace

TEST_P(QpdfVariants, ObjectsAndStreamsEqualQpdf)
{
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const Variant& v = GetParam();
    std::string path = makeVariant(v);
    // qpdf --check exits with 2 on errors; 0 and 3 both pass this check.
    ASSERT_EQ(run("qpdf --check --password=" + shellQuote(v.userPassword) + " " + shellQuote(path)) == 2, false)
        << "qpdf rejects the test file";

    // Each file is opened with the user password and, when it differs, with the owner password;
    // for unencrypted variants both are empty, so only one pass runs.
    std::vector<std::string> passwords{v.userPassword};
    if (std::string(v.ownerPassword) != v.userPassword) passwords.push_back(v.ownerPassword);

    // What qpdf shows, per object: the value and, for streams, the data.
    std::map<int, std::pair<std::string, std::string>> expected;
    int compared = 0;
    for (const std::string& password : passwords) {
        MemFile f(readFile(path));
        ASSERT_NO_THROW(f.open(password)) << v.name << " with password '" << password << "'";
        EXPECT_EQ(f.loadError(), "") << "the cross-reference data should read without repair";
        EXPECT_FALSE(f.file()->isRepaired());
        auto& table = f.priv()->table;
        // Entry 0 heads the free list and is skipped. Only 'n' (in the file) and 'o' (in an object
        // stream) entries hold objects to compare.
        for (size_t n = 1; n < table.size(); ++n) {
            char type = table[n].type;
            if (type != 'n' && type != 'o') continue;
            Gf_ObjectR ours = f.object(static_cast<int>(n));
            ASSERT_FALSE(ours.isEmpty()) << v.name << ": object " << n << " does not load";
            Gf_DictR dict = ours.asDict();
            Gf_NameR kind = dict.isEmpty() ? Gf_NameR() : dict.getItem("Type").asName();
            std::string typeName = kind.isEmpty() ? "" : kind.toName();
            // Cross-reference streams and object streams are structural containers whose values
            // are not compared.
            if (typeName == "XRef" || typeName == "ObjStm") continue;
            bool isStream = f.file()->isStreamObject(Gf_RefR(static_cast<int>(n), 0));

            auto it = expected.find(static_cast<int>(n));
            if (it == expected.end()) {
                // qpdf is run only on the first pass for each number and always with the user
                // password; the second password pass compares against the same cached output.
                std::string value = qpdfShow(path, static_cast<int>(n), v.userPassword, false);
                std::string data = isStream ? qpdfShow(path, static_cast<int>(n), v.userPassword, true) : "";
                it = expected.emplace(static_cast<int>(n), std::make_pair(value, data)).first;
            }
            // qpdf's text is parsed back into an object so the comparison is by value, not by
            // layout.
            Gf_ObjectR theirs = parseValue(it->second.first);
            ASSERT_FALSE(theirs.isEmpty()) << "qpdf output for " << n << ": " << it->second.first;
            std::string why;
            EXPECT_TRUE(sameValue(ours, theirs, &why))
                << v.name << " object " << n << " (" << password << "): " << why << "\nqpdf: " << it->second.first;
            if (isStream) {
                EXPECT_EQ(f.decoded(static_cast<int>(n)), it->second.second)
                    << v.name << " stream " << n << " (" << password << ")";
            }
            ++compared;
        }
    }
    // Guards against passing without checking anything, for example when the table loads empty.
    EXPECT_GE(compared, 10) << v.name;
}

INSTANTIATE_TEST_SUITE_P(Files, QpdfVariants, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(CrossReference, IncrementalUpdateWinsAndDeletes)
{
    MemFile f(incrementalUpdate(sampleDocument()));
    f.open();
    Gf_DictR page = f.object(3).asDict();
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(page.hasItem("Extra"));
    EXPECT_EQ(f.object(11).asString().getBytes(), "added in the update");
    // Entry 6 is free after the update, and a free object reads as null.
    EXPECT_EQ(f.priv()->table[6].type, 'f');
    EXPECT_EQ(f.object(6).getType(), OBJ_NULL);
}

TEST(CrossReference, HybridFileReadsTheStreamSection)
{
    MemFile f(hybridFile());
    f.open();
    // For an 'o' entry, the offset field holds the number of the containing object stream (12)
    // rather than a byte position.
    EXPECT_EQ(f.priv()->table[11].type, 'o');
    EXPECT_EQ(f.priv()->table[11].offset, 12);
    Gf_DictR hidden = f.object(11).asDict();
    ASSERT_FALSE(hidden.isEmpty());
    EXPECT_EQ(hidden.getItem("Num").toInt(), 11);
}
