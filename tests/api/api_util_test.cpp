// Text conversion at the interface, the owner password and file reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "api/api_util.h"
#include "base/error.h"
#include "base/random.h"

namespace {

class CLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Passing nullptr queries the current LC_CTYPE without changing it; a null answer falls
        // back to "C" so TearDown always has a name to restore.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        saved = current ? current : "C";
    }
    // Restores the saved LC_CTYPE so the locale switches inside the test do not carry over into
    // later tests in the same process.
    void TearDown() override { std::setlocale(LC_CTYPE, saved.c_str()); }
    std::string saved;
};

TEST_F(CLocale, AnsiToWideReadsUtf8InTheCAndUtf8Locales)
{
    for (const char* loc : {"C", "POSIX", "C.UTF-8"}) {
        // setlocale returns null for a locale the system lacks, and that locale is skipped.
        if (!std::setlocale(LC_CTYPE, loc)) continue;
        struct Case {
            const char* in;
            UString out;
        } cases[] = {
            {"", u""},
            {"report.pdf", u"report.pdf"},
            {"HY\xEA\xB2\xAC\xEA\xB3\xA0\xEB\x94\x95", u"HY\uACAC\uACE0\uB515"}, // HY견고딕
            {"\xF0\x9F\x98\x80 smile", u"\xD83D\xDE00 smile"},                    // outside the BMP
        };
        for (const Case& c : cases) {
            UString out;
            ASSERT_TRUE(ansiToWide(c.in, out)) << loc << " " << c.in;
            EXPECT_EQ(out, c.out) << loc << " " << c.in;
        }
        // Starts non-empty so the final check shows the failed conversions leave the output empty
        // rather than keeping the stale text.
        UString out = u"stale";
        EXPECT_FALSE(ansiToWide("bad \xC3\x28 byte", out)) << loc;
        EXPECT_FALSE(ansiToWide("\xED\xA0\x80", out)) << loc; // an encoded surrogate
        // The input ends partway through a multibyte sequence.
        EXPECT_FALSE(ansiToWide("cut \xE2\x82", out)) << loc;
        EXPECT_FALSE(ansiToWide(nullptr, out)) << loc;
        EXPECT_TRUE(out.empty());
    }
}

TEST(OwnerPassword, FormOfAVersion4UuidInUpperCase)
{
    // Upper-case hex only; the version nibble must be 4 and the variant nibble one of 8, 9, A or
    // B.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string pw = makeOwnerPassword();
        ASSERT_EQ(pw.size(), 36u);
        EXPECT_TRUE(std::regex_match(pw, form)) << pw;
        EXPECT_EQ(pw[14], '4');
        seen.insert(pw);
    }
    // All 2000 draws must be distinct.
    EXPECT_EQ(seen.size(), 2000u);
}

// Every random bit comes from the engine's random source.
TEST(OwnerPassword, DrawsFromTheRandomSource)
{
    struct Fixed : Gf_RandomSource {
        unsigned char next = 0;
        void fill(unsigned char* data, std::size_t length) override
        {
            // Hands out bytes 0x00, 0x01, 0x02 and so on, one per requested byte.
            for (std::size_t i = 0; i < length; ++i) data[i] = next++;
        }
    } fixed;
    // The previous source is restored right after the single draw so later tests use it again.
    Gf_RandomSource* old = gf_SetRandomSource(&fixed);
    std::string pw = makeOwnerPassword();
    gf_SetRandomSource(old);
    // Bytes 00 to 0F in order, except byte 6 (06 becomes 46, version 4) and byte 8 (08 becomes 88,
    // variant bits 10).
    EXPECT_EQ(pw, "00010203-0405-4607-8809-0A0B0C0D0E0F");
}

TEST(ReadFileBytes, WholeStreamFromItsStart)
{
    // The explicit length keeps the embedded NUL and the bytes after it.
    std::string data("abc\0def\r\n", 9);
    std::istringstream in(data);
    // Moves the read position past the first byte; the full match below shows readFileBytes reads
    // from the start, not from the current position.
    in.get();
    auto bytes = readFileBytes(in, 100);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
    std::istringstream big(std::string(101, 'x'));
    // 101 bytes exceeds the limit of 100, so it throws.
    EXPECT_THROW(readFileBytes(big, 100), PdfException);
}

TEST(ReadableRegularFile, OnlyRegularReadableFilesPass)
{
    char tmpl[] = "/tmp/docseal-util-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/f.bin", fifo = dir + "/pipe";
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("data", f);
    std::fclose(f);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(isReadableRegularFile(file));
    EXPECT_FALSE(isReadableRegularFile(dir));
    EXPECT_FALSE(isReadableRegularFile(fifo)); // and does not block
    EXPECT_FALSE(isReadableRegularFile(dir + "/missing"));
    EXPECT_FALSE(isReadableRegularFile(""));
    // A directory and a missing path both make readPngFile throw, while a regular file returns its
    // bytes.
    EXPECT_THROW(readPngFile(dir), PdfException);
    EXPECT_THROW(readPngFile(dir + "/missing"), PdfException);
    auto bytes = readPngFile(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "data");
    std::remove(fifo.c_str());
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
}

} // namespace
