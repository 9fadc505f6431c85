// Large pixel buffers: blocks of 2 MiB and more are aligned to 2 MiB and
// advised for huge pages (the kernel's own record of the mapping says so),
// making a pixmap touches none of its pages, and a freed block serves the
// next request of its length.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "base/large_block.h"
#include "base/pixmap.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // every block comes from the checked heap
#else
constexpr bool kSanitized = false;
#endif

// The VmFlags line of the mapping holding address, from /proc/self/smaps.
std::string mappingFlags(const void* address)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find('-') < line.find(' ')) {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0) return line;
    }
    return "";
}

long minorFaults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

}  // namespace

TEST(LargeBlock, BigPixmapsAreAlignedAdvisedAndUntouched)
{
    const long before = minorFaults();
    Gf_Pixmap big(Gf_IRect(0, 0, 4096, 2048), 4);  // 32 MiB
    const long faults = minorFaults() - before;
    if (!kSanitized) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big.samples) % gf_LargeBlockSize, 0u);
        // a kernel built without transparent huge pages refuses the advice
        if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
            const std::string flags = mappingFlags(big.samples);
            EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        }
        // 8192 pages of 4 KiB if the block had been cleared
        EXPECT_LT(faults, 64);
    }
    std::memset(big.samples, 0x3C, big.byteCount());
    big.samples[big.byteCount() - 1] = 0xC3;
    Gf_Pixmap copy(big);
    EXPECT_EQ(std::memcmp(copy.samples, big.samples, big.byteCount()), 0);

    Gf_Pixmap filled(Gf_IRect(0, 0, 1500, 1000), 3, 0xA5);  // just over 4 MiB
    for (size_t i = 0; i < filled.byteCount(); ++i) ASSERT_EQ(filled.samples[i], 0xA5) << i;

    // a small pixmap comes from the heap and is not advised
    Gf_Pixmap small(Gf_IRect(0, 0, 100, 100), 4);
    if (!kSanitized) {
        EXPECT_EQ(mappingFlags(small.samples).find(" hg"), std::string::npos);
    }
}

// A freed block comes back for the next pixmap of the same mapped length
// (many groups of one size on a page), without a fresh mapping.
TEST(LargeBlock, FreedBlocksServeTheNextRequestOfTheirLength)
{
    if (kSanitized) GTEST_SKIP() << "blocks come from the heap";
    unsigned char* first = nullptr;
    {
        Gf_Pixmap a(Gf_IRect(0, 0, 1275, 1650), 4);
        first = a.samples;
        std::memset(a.samples, 1, a.byteCount());
    }
    Gf_Pixmap b(Gf_IRect(0, 0, 1275, 1650), 4);
    EXPECT_EQ(b.samples, first);
    const long before = minorFaults();
    std::memset(b.samples, 2, b.byteCount());
    EXPECT_LT(minorFaults() - before, 8);
}

TEST(LargeBlock, BuffersAndViews)
{
    void* none = gf_AllocLarge(0);
    EXPECT_NE(none, nullptr);
    gf_FreeLarge(none, 0);
    gf_FreeLarge(nullptr, gf_LargeBlockSize);

    for (size_t bytes : {size_t(100), gf_LargeBlockSize - 1, gf_LargeBlockSize, gf_LargeBlockSize * 3 + 17}) {
        SCOPED_TRACE(bytes);
        Gf_LargeBuffer a(bytes);
        ASSERT_NE(a.data(), nullptr);
        EXPECT_EQ(a.size(), bytes);
        a.data()[0] = 1;
        a.data()[bytes - 1] = 2;
        Gf_LargeBuffer b(std::move(a));
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(b.size(), bytes);
        EXPECT_EQ(b.data()[bytes - 1], 2);
        Gf_LargeBuffer c;
        c = std::move(b);
        EXPECT_EQ(c.data()[0], 1);
    }

    // a view owns nothing: the bytes are the caller's after the pixmap goes
    unsigned char bytes[24] = {};
    {
        Gf_Pixmap view(5, 6, 3, 2, 4, bytes);
        EXPECT_FALSE(view.ownsSamples);
        EXPECT_EQ(view.pixel(7, 7), bytes + 20);
        view.pixel(7, 7)[0] = 9;
    }
    EXPECT_EQ(bytes[20], 9);
}
