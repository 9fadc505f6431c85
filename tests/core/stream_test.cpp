/*
 * Tests the library's streams against real files, memory and windows. FileInputStream reads a
 * temporary file through its own buffer, so most checks compare bytes and tell() after reads,
 * peeks, seeks and skips that land inside, behind and beyond that buffer. BypassInputStream is
 * checked as a fixed-length window that reads from, and moves, another stream. The last tests
 * cover readAll limits, Gf_Buffer growth and the output streams. TempFile creates and removes each
 * file, and pattern fills it so the byte at any offset is known without storing it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "streams/stream.h"

namespace {

// A file of the given bytes in the test's temporary folder.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        // The static counter and the process id together give each TempFile a fresh name, within
        // this process and across test processes that run at the same time.
        static int counter = 0;
        path_ = ::testing::TempDir() + "ds_stream_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++);
        // Binary mode writes the bytes unchanged, and f closes at the end of the constructor, so
        // the file is complete on disk before any stream opens the path.
        std::ofstream f(path_, std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Each test declares its TempFile before the streams that read it, so the file outlives them
    // and is removed only after they are gone.
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    // Byte i is 'a' + i % 26, so any offset can be checked against data[i]; for example, byte 4000
    // is 'w' because 4000 % 26 is 22.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Collects whatever readAll gives as a string; the MemoryInputStream test shows readAll need not
// move the stream's position.
std::string readAllString(streams::InputStream& in)
{
    std::vector<unsigned char> v;
    in.readAll(v);
    return std::string(v.begin(), v.end());
}

TEST(FileInputStream, EmptyFile)
{
    TempFile f("");
    streams::FileInputStream in(f.path());
    // On an empty file, both peek and read report -1 at once, and the position stays 0.
    EXPECT_EQ(in.peekByte(), -1);
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_EQ(in.tell(), 0);
    EXPECT_TRUE(in.isEof());
}

TEST(FileInputStream, ReadSeekAndSkip)
{
    std::string data = pattern(10000);
    TempFile f(data);
    streams::FileInputStream in(f.path());
    EXPECT_EQ(in.readByte(), 'a');
    EXPECT_EQ(in.peekByte(), 'b');
    EXPECT_EQ(in.tell(), 1);
    // Inside the buffer, backwards, then outside it and back before it.
    EXPECT_TRUE(in.seek(4000));
    EXPECT_EQ(in.readByte(), data[4000]);
    EXPECT_TRUE(in.seek(10));
    EXPECT_EQ(in.readByte(), data[10]);
    EXPECT_TRUE(in.seek(9000));
    EXPECT_EQ(in.readByte(), data[9000]);
    EXPECT_TRUE(in.seek(3));
    EXPECT_EQ(in.readByte(), data[3]);
    // skip is relative: reading data[3] leaves tell at 4, so skip(-2) lands on 2, and skip(5000)
    // then lands on 5002.
    EXPECT_TRUE(in.skip(-2));
    EXPECT_EQ(in.tell(), 2);
    EXPECT_TRUE(in.skip(5000));
    EXPECT_EQ(in.tell(), 5002);
    EXPECT_EQ(in.readByte(), data[5002]);
    // A negative position is refused rather than clamped to 0.
    EXPECT_FALSE(in.seek(-1));
    EXPECT_TRUE(in.seekToEnd());
    EXPECT_EQ(in.tell(), 10000);
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_TRUE(in.isEof());
    // Seeking back from the end clears the end-of-file state, so the last byte can be read again.
    EXPECT_TRUE(in.seek(9999));
    EXPECT_FALSE(in.isEof());
    EXPECT_EQ(in.readByte(), data[9999]);
}

TEST(FileInputStream, ReadMoreThanThereIs)
{
    std::string data = pattern(5000);
    TempFile f(data);
    streams::FileInputStream in(f.path());
    std::vector<unsigned char> buf(10000);
    // read returns the count it actually delivered, 5000 of the 10000 asked, and then 0 at the end
    // rather than -1.
    EXPECT_EQ(in.read(buf.data(), 10000), 5000);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5000), data);
    EXPECT_EQ(in.read(buf.data(), 10), 0);
}

// Reads of a buffer's size and more go around the buffer: mixed with small
// reads, single bytes and seeks (to where the buffer stood before a large
// read included), every byte and position stays right, directly and through
// a window stream.
TEST(FileInputStream, LargeReadsMixWithBufferedOnes)
{
    const std::string data = pattern(100000);
    TempFile f(data);
    struct Step {
        int64_t seek;  // -1: read on from where the stream stands
        int64_t length;
        bool peek;  // then look at the next byte (which refills the buffer)
    };
    const Step steps[] = {{-1, 10, false},     {-1, 20000, false}, {17000, 5, true},    {-1, 1, false},
                          {5, 3, false},       {-1, 4096, true},   {-1, 4095, false},   {30000, 4096, false},
                          {100, 50000, false}, {50000, 10, false}, {200, 10, true},     {-1, 100000, false}};
    for (bool windowed : {false, true}) {
        SCOPED_TRACE(windowed ? "through a window stream" : "directly");
        streams::FileInputStream file(f.path());
        // The window is one byte shorter than the file, so the final over-long read must stop at
        // the window's end and not at the file's.
        streams::BypassInputStream window(&file, static_cast<int64_t>(data.size()) - 1);
        streams::InputStream& in = windowed ? static_cast<streams::InputStream&>(window) : file;
        const int64_t size = windowed ? static_cast<int64_t>(data.size()) - 1 : static_cast<int64_t>(data.size());
        int64_t pos = 0;
        for (const Step& s : steps) {
            if (s.seek >= 0) {
                ASSERT_TRUE(in.seek(s.seek));
                pos = s.seek;
            }
            std::vector<unsigned char> buf(static_cast<size_t>(s.length));
            // Each read is expected to stop at the reachable end; for example, after {200, 10} pos
            // is 210, so the last step asking 100000 gets 99790 directly and 99789 through the
            // window.
            const int64_t expect = std::min(s.length, size - pos);
            ASSERT_EQ(in.read(buf.data(), s.length), expect) << pos;
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + expect), data.substr(static_cast<size_t>(pos), expect));
            pos += expect;
            EXPECT_EQ(in.tell(), pos);
            // A peek is checked only while bytes remain, because at the end it would give -1
            // instead of a data byte.
            if (s.peek && pos < size) {
                EXPECT_EQ(in.peekByte(), static_cast<unsigned char>(data[static_cast<size_t>(pos)]));
            }
        }
        // The last step always reads up to size, so one more read must report the end.
        EXPECT_EQ(in.readByte(), -1);
    }
}

TEST(FileInputStream, ReadAllBoundedByCapacity)
{
    std::string data = pattern(25);
    TempFile f(data);
    streams::FileInputStream in(f.path());
    std::vector<unsigned char> out;
    out.reserve(10);
    // reserve(10) only promises a capacity of at least 10; the next line holds for any such
    // capacity, and the one after pins it to exactly 10 of the 25 bytes.
    in.readAllBounded(out, true);
    EXPECT_EQ(std::string(out.begin(), out.end()), data.substr(0, out.size()));
    EXPECT_EQ(out.size(), out.capacity() < 25 ? out.capacity() : 25u);
    EXPECT_EQ(out.size(), 10u);
    // The stream still reports end of file even though only 10 of the 25 bytes were stored.
    EXPECT_TRUE(in.isEof());
}

TEST(FileInputStream, MissingFileThrows)
{
    // The path goes through directories that do not exist, so opening it must fail.
    std::string path = ::testing::TempDir() + "no/such/file.pdf";
    try {
        streams::FileInputStream in(path);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        std::string msg = e.what();
        // rfind with position 0 tests for a prefix: the message must start with the path and then
        // carry the system's error text.
        EXPECT_EQ(msg.rfind("Failed to open " + path + ".\n ", 0), 0u) << msg;
        EXPECT_NE(msg.find("No such file"), std::string::npos) << msg;
    }
}

TEST(FileInputStream, Utf8AndWidePaths)
{
    // The name holds UTF-8 bytes for é, so opening it both as a narrow string and as a converted
    // UString must reach the same file.
    std::string name = ::testing::TempDir() + "ds_stream_\xC3\xA9t\xC3\xA9.bin";
    {
        std::ofstream f(name, std::ios::binary);
        f << "xyz";
    }
    streams::FileInputStream narrow(name);
    EXPECT_EQ(readAllString(narrow), "xyz");
    streams::FileInputStream wide(gf_Utf8ToUString(name));
    EXPECT_EQ(readAllString(wide), "xyz");
    std::remove(name.c_str());
}

TEST(MemoryInputStream, Positioning)
{
    const char data[] = "12345";
    streams::MemoryInputStream in(data, 5);
    // Seeking to exactly the length is allowed and means end of file, while one past it is
    // refused.
    EXPECT_TRUE(in.seek(5));
    EXPECT_TRUE(in.isEof());
    EXPECT_FALSE(in.seek(6));
    EXPECT_TRUE(in.seek(0));
    std::vector<unsigned char> v;
    in.readAll(v);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(in.tell(), 0);  // readAll looks at the window without consuming it
    EXPECT_EQ(in.readByte(), '1');
    // From position 1, skip(-1) reaches 0; from 0, another skip(-1) and a skip(6) past the 5 bytes
    // are refused and leave the position at 0.
    EXPECT_TRUE(in.skip(-1));
    EXPECT_FALSE(in.skip(-1));
    EXPECT_FALSE(in.skip(6));
    EXPECT_EQ(in.tell(), 0);
    EXPECT_EQ(in.updateCache(), 0);
    EXPECT_EQ(in.getCache().size(), 5);
}

TEST(BypassInputStream, WindowOverALongerSource)
{
    std::string data = pattern(9000);
    TempFile f(data);
    streams::FileInputStream file(f.path());
    ASSERT_TRUE(file.seek(4090));  // the window straddles the file buffer
    // The window covers 100 bytes starting where the source stands, 4090, so window offset k is
    // source byte 4090 + k.
    streams::BypassInputStream win(&file, 100);
    EXPECT_EQ(readAllString(win), data.substr(4090, 100));

    ASSERT_TRUE(file.seek(4090));
    streams::BypassInputStream w2(&file, 100);
    // Window positions run from 0 to 100 inclusive; 101 and -1 are refused.
    EXPECT_FALSE(w2.seek(101));
    EXPECT_FALSE(w2.seek(-1));
    unsigned char buf[40];
    EXPECT_EQ(w2.read(buf, 40), 40);
    EXPECT_EQ(w2.tell(), 40);
    EXPECT_EQ(std::string(buf, buf + 40), data.substr(4090, 40));
    EXPECT_TRUE(w2.seek(10));
    // Window offset 10 maps to source byte 4100.
    EXPECT_EQ(w2.readByte(), data[4100]);
    EXPECT_TRUE(w2.skip(-1));
    EXPECT_EQ(w2.tell(), 10);
    EXPECT_TRUE(w2.seekToEnd());
    EXPECT_EQ(w2.tell(), 100);
    EXPECT_EQ(w2.readByte(), -1);
    // After seekToEnd the source stands at 4190, the window's end, so window movement is mirrored
    // in the source.
    EXPECT_EQ(file.tell(), 4190);
}

TEST(BypassInputStream, ZeroLengthEndsAtOnce)
{
    const char data[] = "abc";
    streams::MemoryInputStream mem(data, 3);
    // A zero-length window is at its end at once and never touches the source, whose position
    // stays 0.
    streams::BypassInputStream win(&mem, 0);
    EXPECT_EQ(win.peekByte(), -1);
    EXPECT_TRUE(win.isEof());
    EXPECT_EQ(mem.tell(), 0);
}

TEST(ReadAll, RefusesMoreThanTheLimit)
{
    std::string data = pattern(10000);
    TempFile f(data);
    streams::FileInputStream in(f.path());
    std::vector<unsigned char> out;
    try {
        // The file's 10000 bytes exceed the limit of 5000, so readAll throws, and out may keep
        // part of the data but never more than the limit.
        in.readAll(out, 5000);
        ADD_FAILURE();
    } catch (const PdfException& e) {
        EXPECT_STREQ(e.what(), "Stream data exceeds the limit of 5000 bytes");
    }
    EXPECT_LE(out.size(), 5000u);
    ASSERT_TRUE(in.seek(0));
    Gf_Buffer buf;
    // The limit is inclusive: 9999 throws, while exactly 10000 reads the whole file.
    EXPECT_THROW(in.readAllToBuffer(buf, 9999), PdfException);
    ASSERT_TRUE(in.seek(0));
    Gf_Buffer whole;
    in.readAllToBuffer(whole, 10000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole.data), whole.size), data);
}

TEST(GfBuffer, Growth)
{
    struct Case {
        int add, capacity;
    } cases[] = {{3, 8}, {10, 12}};
    for (const Case& c : cases) {
        // In these cases, starting from capacity 4 with 2 bytes used, a need of 5 doubles capacity
        // to 8, while a need of 12 exceeds the double and gets exactly 12.
        Gf_Buffer b(4);
        b.append("xy", 2);
        std::string add(static_cast<std::size_t>(c.add), 'z');
        EXPECT_EQ(b.append(add.data(), c.add), c.add);
        EXPECT_EQ(b.capacity, c.capacity);
        EXPECT_EQ(b.size, 2 + c.add);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), b.size), "xy" + add);
        EXPECT_TRUE(b.owned);
    }
    // A default buffer has no storage until the first append, and moving from a buffer leaves its
    // data null.
    Gf_Buffer empty;
    EXPECT_EQ(empty.data, nullptr);
    empty.append("a", 1);
    EXPECT_EQ(empty.size, 1);
    Gf_Buffer moved(std::move(empty));
    EXPECT_EQ(moved.size, 1);
    EXPECT_EQ(empty.data, nullptr);
}

TEST(OutputStreams, StdFileAndMemory)
{
    std::ostringstream os;
    streams::StdOutputStream std_out(&os);
    EXPECT_TRUE(std_out.write("abc", 3));
    const unsigned char more[] = {'d', 'e'};
    EXPECT_TRUE(std_out.write(more, 2));
    std_out.flush();
    EXPECT_EQ(std_out.tell(), 5);
    EXPECT_EQ(os.str(), "abcde");
    EXPECT_EQ(std_out.stream(), &os);
    // Setting badbit makes the next write return false, so a failed std::ostream is visible to the
    // caller.
    os.setstate(std::ios::badbit);
    EXPECT_FALSE(std_out.write("x", 1));  // a failed stream is reported

    std::string path = ::testing::TempDir() + "ds_out_" + std::to_string(::getpid());
    {
        // The scope ends the file stream before it is read back; close itself reports success.
        streams::FileOutputStream fo(path);
        EXPECT_TRUE(fo.write("hello", 5));
        EXPECT_EQ(fo.tell(), 5);
        EXPECT_TRUE(fo.close());
    }
    streams::FileInputStream back(path);
    EXPECT_EQ(readAllString(back), "hello");
    std::remove(path.c_str());
    // A missing directory makes the constructor throw rather than give an unusable stream.
    EXPECT_THROW(streams::FileOutputStream(::testing::TempDir() + "no/such/dir/out"), PdfException);

    // A full device makes the write or the close fail, never a silent success.
    if (FILE* probe = std::fopen("/dev/full", "wb")) {
        std::fclose(probe);
        streams::FileOutputStream full("/dev/full");
        std::string big(1 << 16, 'x');
        bool ok = full.write(big.data(), static_cast<int>(big.size()));
        // close runs even when write has already failed, because data that is still buffered may
        // only fail when it is flushed at close.
        ok = full.close() && ok;
        EXPECT_FALSE(ok);
    }

    streams::MemoryOutputStream mem;
    mem.write("12", 2);
    mem.write(more, 2);
    EXPECT_EQ(mem.tell(), 4);
    // take returns everything written so far, as a string.
    EXPECT_EQ(mem.take(), "12de");
}

} // namespace
