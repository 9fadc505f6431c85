// The bulk scanner against the record layer: the same random files read with
// the same random sequence of prefix and list-form reads must give the same
// values, the same ends of file and the same fatal reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "receptor/line_scan.h"
#include "receptor/real_text.h"
#include "receptor/record_io.h"
#include "receptor/terrain.h"
#include "receptor/work_dir.h"

namespace {

using receptor::LineScanner;
using receptor::TextField;

const char* const kTokens[] = {
    "100", "AcDbPolyline", "AcDbPolylineX", "AcDb3dPolylineVertex", "10", "20", "38", "90",
    "12.5", "-5", "+3", "+-3", "1.25E+01", "1e40", "-1e-50", "3*7", "2*", "0*4", "-2*3", "'q t'",
    "\"dq\"", "'open", "a/b", "/", "5,7", ",", ",,", "x1", "nan", "inf", ".5", "5.", "-.5",
    "0x10", "1.5e", "AC1021", "$ACADVER", "F0017111", "ENDSEC", "EOF", "0", "  ", "\t", "*",
    "2147483648", "-2147483648", "007", "1.0E-05"};

std::string randomLine(std::mt19937& rng) {
  std::string line;
  const int kind = int(rng() % 10);
  if (kind == 0) return "";
  if (kind == 1) return "   ";
  const int tokens = 1 + int(rng() % 3);
  for (int k = 0; k < tokens; ++k) {
    const int lead = int(rng() % 4);
    line.append(std::size_t(lead), rng() % 5 == 0 ? '\t' : ' ');
    line += kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
  }
  if (rng() % 6 == 0) line += "  ";
  return line;
}

std::string randomFile(std::mt19937& rng) {
  std::string text;
  const int lines = 1 + int(rng() % 80);
  for (int k = 0; k < lines; ++k) {
    text += randomLine(rng);
    if (k + 1 < lines || rng() % 2) text += (rng() % 2) ? "\r\n" : "\n";
  }
  return text;
}

TEST(LineScanner, ReadsExactlyAsTheRecordLayer) {
  std::mt19937 rng(99);
  rcptest::WorkDir dir;
  const std::string path = dir.file("lines.txt");
  int fatals = 0, ends = 0, values = 0;
  for (int trial = 0; trial < 400; ++trial) {
    dir.write("lines.txt", randomFile(rng));
    rcp::RecordFile ref;
    ASSERT_TRUE(rcp::open_file(ref, path, rcp::OpenMode::OpenOrCreate));
    LineScanner fast(path);
    for (int op = 0; op < 60; ++op) {
      const int what = int(rng() % 6);
      if (what == 0) {
        const std::size_t w = 1 + rng() % 14;
        std::string a;
        std::string_view b;
        const bool ra = rcp::read_prefix(ref, w, a, rcp::AtEnd::Report);
        const bool rb = fast.readPrefix(w, b);
        ASSERT_EQ(ra, rb) << "trial " << trial << " op " << op;
        if (!ra) break;
        std::string padded(b);
        padded.resize(w, ' ');
        ASSERT_EQ(a, padded) << "trial " << trial << " op " << op;
        continue;
      }
      // One to three items of random kinds.
      const std::size_t n = what == 5 ? 0 : 1 + rng() % 3;
      std::vector<int> kinds(n);
      std::vector<std::size_t> widths(n);
      std::vector<std::string> sa(n, "init");
      std::vector<TextField> sb(n);
      std::vector<std::int32_t> ia(n, 77), ib(n, 77);
      std::vector<float> fa(n, 7.5f), fb(n, 7.5f);
      std::vector<rcp::ReadItem> ra;
      std::vector<LineScanner::Item> rb;
      for (std::size_t k = 0; k < n; ++k) {
        kinds[k] = std::max(0, int(rng() % 4) - 1);  // half of them character items
        widths[k] = 1 + rng() % 14;
        sb[k].set(widths[k], "init");
        if (kinds[k] == 0) {
          ra.push_back(rcp::chars(sa[k], widths[k]));
          rb.push_back(LineScanner::chars(sb[k], widths[k]));
        } else if (kinds[k] == 1) {
          ra.push_back(rcp::integer(ia[k]));
          rb.push_back(LineScanner::integer(ib[k]));
        } else {
          ra.push_back(rcp::real(fa[k]));
          rb.push_back(LineScanner::real(fb[k]));
        }
      }
      for (std::size_t k = 0; k < n; ++k)
        if (kinds[k] == 0) sa[k] = std::string(sb[k].view());
      bool okA = false, okB = false, fatalA = false, fatalB = false;
      try {
        okA = rcp::read_list(ref, ra, rcp::AtEnd::Report);
      } catch (const rcp::FatalError&) {
        fatalA = true;
      }
      try {
        okB = fast.readList(rb.data(), rb.size());
      } catch (const rcp::FatalError&) {
        fatalB = true;
      }
      ASSERT_EQ(fatalA, fatalB) << "trial " << trial << " op " << op << " kinds " << (n ? kinds[0] : -1)
                                << (n > 1 ? kinds[1] : -1) << (n > 2 ? kinds[2] : -1) << "\n"
                                << dir.read("lines.txt");
      if (fatalA) {
        ++fatals;
        break;
      }
      ASSERT_EQ(okA, okB) << "trial " << trial << " op " << op;
      for (std::size_t k = 0; k < n; ++k) {
        if (kinds[k] == 0) {
          ASSERT_EQ(sa[k], std::string(sb[k].view())) << "trial " << trial;
        } else if (kinds[k] == 1) {
          ASSERT_EQ(ia[k], ib[k]) << "trial " << trial;
        } else {
          ASSERT_EQ(std::memcmp(&fa[k], &fb[k], sizeof(float)), 0) << "trial " << trial;
        }
      }
      ++values;
      if (!okA) {
        ++ends;
        break;
      }
    }
  }
  // The random files reach every outcome.
  EXPECT_GT(fatals, 50);
  EXPECT_GT(ends, 15);
  EXPECT_GT(values, 500);
}

// Decimals of every length and scale, halfway cases between floats included,
// convert to the same single reals as through the record layer.
TEST(LineScanner, DecimalsConvertAsTheRecordLayerDoes) {
  std::mt19937_64 rng(5);
  std::string text;
  std::vector<std::string> values = {"0", "-0", "0.0", "-0.0", ".5", "5.", "-.5", "007.50",
                                     "16777217", "16777219", "33554433", "0.000000000000000000000001",
                                     "340282346638528859811704183484516925440", "1e-30", "123456789012345",
                                     "1234567890123456", "203450.1234", "-0.000000000000000000000000000001"};
  for (int k = 0; k < 60000; ++k) {
    std::string v;
    if (rng() % 2) v += '-';
    const int intDigits = int(rng() % 12), fracDigits = int(rng() % 12);
    for (int d = 0; d < intDigits; ++d) v += char('0' + rng() % 10);
    if (fracDigits > 0 || rng() % 3 == 0) v += '.';
    for (int d = 0; d < fracDigits; ++d) v += char('0' + rng() % 10);
    if (v.find_first_of("0123456789") == std::string::npos) v += '7';
    values.push_back(v);
  }
  // Integers just above 2^24 and their halves sit exactly between two floats.
  for (std::uint64_t n = (1u << 24) + 1; n < (1u << 24) + 4000; n += 2) {
    values.push_back(std::to_string(n));
    values.push_back(std::to_string(n / 2) + ".5");
  }
  for (const std::string& v : values) text += " " + v + "\r\n";
  rcptest::WorkDir dir;
  dir.write("n.txt", text);
  rcp::RecordFile ref;
  ASSERT_TRUE(rcp::open_file(ref, dir.file("n.txt"), rcp::OpenMode::OpenOrCreate));
  LineScanner fast(dir.file("n.txt"));
  for (const std::string& v : values) {
    float a = 1.0f, b = 2.0f;
    ASSERT_TRUE(rcp::read_list(ref, {rcp::real(a)}));
    ASSERT_TRUE(fast.readOne(LineScanner::real(b)));
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << v << ": " << a << " vs " << b;
  }
}

// Terrain point records: the same bytes as the record layer's list form.
TEST(PointWriter, WritesAsTheRecordLayer) {
  std::mt19937 rng(3);
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -5.0f, 0.1f, 1e-45f, 3.4028235e38f, 200000.0f,
                               203450.12f, 16777216.0f, 1e30f, 1e-30f};
  for (int k = 0; k < 30000; ++k) {
    std::uint32_t bits = std::uint32_t(rng());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) v = float(k);
    values.push_back(k % 2 ? v : float(int(rng() % 2000000)) / float(1 + rng() % 1000));
  }
  rcptest::WorkDir dir;
  {
    rcp::RecordFile ref;
    ASSERT_TRUE(rcp::open_file(ref, dir.file("ref.txt"), rcp::OpenMode::OpenOrCreate));
    receptor::PointWriter fast(dir.file("fast.txt"));
    for (std::size_t k = 0; k + 2 < values.size(); k += 3) {
      rcp::write_list(ref, {values[k], values[k + 1], values[k + 2]});
      fast.write(values[k], values[k + 1], values[k + 2]);
    }
    rcp::close_file(ref);
    fast.close();
  }
  EXPECT_EQ(dir.read("fast.txt"), dir.read("ref.txt"));

  // No record: an existing file stays as it was.
  dir.write("kept.txt", "old\r\n");
  { receptor::PointWriter none(dir.file("kept.txt")); }
  EXPECT_EQ(dir.read("kept.txt"), "old\r\n");
}

// Many blocks (written by the writer's second thread) come out whole and in
// order; a write error stops the writer with the file's name.
TEST(PointWriter, ManyBlocksInOrderAndWriteErrors) {
  rcptest::WorkDir dir;
  {
    rcp::RecordFile ref;
    ASSERT_TRUE(rcp::open_file(ref, dir.file("ref.txt"), rcp::OpenMode::OpenOrCreate));
    receptor::PointWriter fast(dir.file("fast.txt"));
    for (int k = 0; k < 200000; ++k) {
      const float x = 200000.0f + float(k) * 0.37f, y = 400000.0f - float(k) * 0.11f, z = float(k % 977) * 0.5f;
      rcp::write_list(ref, {x, y, z});
      fast.write(x, y, z);
    }
    rcp::close_file(ref);
    fast.close();
  }
  const std::string written = dir.read("fast.txt");
  EXPECT_GT(written.size(), std::size_t(4) << 20);
  EXPECT_EQ(written, dir.read("ref.txt"));

  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  receptor::PointWriter full("/dev/full");
  EXPECT_THROW(
      {
        for (int k = 0; k < 200000; ++k) full.write(1.5f, 2.5f, float(k));
        full.close();
      },
      rcp::FatalError);
}

TEST(LineScanner, TextFieldComparesWithoutTrailingBlanks) {
  TextField f;
  f.set(3, "10");
  EXPECT_EQ(f.view(), "10 ");
  EXPECT_TRUE(f.is("10"));
  EXPECT_FALSE(f.is("100"));
  f.set(12, "AcDb3dPolylineVertex");
  EXPECT_EQ(f.view(), "AcDb3dPolyli");
}

}  // namespace

namespace {

// The triples of three-real list-form reads to the end, in order; "" or the
// error text.
std::string sequentialTriples(const std::string& path, std::vector<std::array<float, 3>>& out) {
  try {
    LineScanner scan(path);
    float v[3];
    const LineScanner::Item items[] = {LineScanner::real(v[0]), LineScanner::real(v[1]), LineScanner::real(v[2])};
    while (scan.readList(items, 3)) out.push_back({v[0], v[1], v[2]});
  } catch (const rcp::FatalError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The threaded reading of plain triples gives the points (and the first error)
// of reading in order, and declines files that need the general rules.
TEST(PlainTriples, MatchReadingInOrder) {
  std::mt19937 rng(11);
  rcptest::WorkDir dir;
  for (int trial = 0; trial < 12; ++trial) {
    std::string text;
    const int lines = trial < 6 ? 400000 : 2000;  // large files go through several threads
    for (int k = 0; k < lines; ++k) {
      const int form = int(rng() % 40);
      if (form == 0) {
        text += "\r\n";
      } else if (form == 1) {
        text += "   \t \n";
      } else {
        text += " " + std::to_string(200000 + int(rng() % 50000)) + "." + std::to_string(rng() % 100) + "\t" +
                std::to_string(int(rng() % 90000)) + ".5  " + std::to_string(rng() % 400) + (form == 2 ? ", 7" : "") +
                (form == 3 ? " extra" : "") + "\r\n";
      }
    }
    const int twist = trial % 3;  // 0 plain, 1 a line the general rules read, 2 a bad value
    auto lineStart = [&](std::size_t at) { return text.find('\n', at) + 1; };
    if (twist == 1) text.insert(lineStart(text.size() / 2), "1.5 2.5\n3.5\n");
    if (twist == 2) text.insert(lineStart(text.size() * 2 / 3), "1.5 zz 3.5\n");
    if (trial % 4 == 0) text += "9.5 8.5 7.5";  // last line without a line end
    dir.write("points.txt", text);

    std::vector<std::array<float, 3>> expected, threaded;
    const std::string error = sequentialTriples(dir.file("points.txt"), expected);
    bool read = false;
    std::string threadedError;
    std::vector<std::vector<std::array<float, 3>>> blocks;
    try {
      read = receptor::readPlainTriples(dir.file("points.txt"), [](float x, float) { return x > 210000.0f || x < 10.0f; },
                                        blocks);
    } catch (const rcp::FatalError& e) {
      threadedError = e.what();
    }
    for (const auto& block : blocks) threaded.insert(threaded.end(), block.begin(), block.end());
    SCOPED_TRACE("trial " + std::to_string(trial));
    if (twist == 1) {
      EXPECT_FALSE(read);
      EXPECT_TRUE(threaded.empty());
      continue;
    }
    if (twist == 2) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(threadedError, error);
      continue;
    }
    ASSERT_TRUE(read);
    std::vector<std::array<float, 3>> kept;
    for (const auto& p : expected)
      if (p[0] > 210000.0f || p[0] < 10.0f) kept.push_back(p);
    ASSERT_EQ(threaded.size(), kept.size());
    EXPECT_TRUE(std::memcmp(threaded.data(), kept.data(), kept.size() * sizeof kept[0]) == 0);
  }
}

namespace {

// The lines of `text` from `from` on, as the scanner gives them.
std::vector<std::string> linesFrom(const std::string& text, std::size_t from) {
  std::vector<std::string> lines;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(from, end - from);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

}  // namespace

// Going on at another line start, stopping before a line start and reading in
// small blocks past an expected end give the lines of the text, long lines
// (across several blocks) included.
TEST(LineScanner, SeekLimitAndReadEnd) {
  std::string text;
  std::mt19937 rng(17);
  for (int k = 0; k < 400; ++k) {
    const std::size_t len = k % 97 == 5 ? 300000 : (k % 53 == 7 ? 70000 : rng() % 40);
    for (std::size_t c = 0; c < len; ++c) text += char('a' + (c + k) % 26);
    text += k % 3 ? "\r\n" : "\n";
  }
  text += "last";
  std::vector<std::size_t> starts{0};
  for (std::size_t p = 0; p < text.size(); ++p)
    if (text[p] == '\n') starts.push_back(p + 1);
  rcptest::WorkDir dir;
  dir.write("lines.txt", text);
  LineScanner scan(dir.file("lines.txt"));
  ASSERT_TRUE(scan.seekable());
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t from = starts[rng() % starts.size()];
    const std::size_t limitLine = rng() % (starts.size() + 1);
    const std::uint64_t limit = limitLine == starts.size() ? UINT64_MAX : starts[limitLine];
    scan.seek(from);
    scan.setLimit(limit);
    scan.setReadEnd(trial % 2 ? UINT64_MAX : from + rng() % 100000);
    std::vector<std::string> want;
    for (const std::string& l : linesFrom(text, from)) want.push_back(l);
    const std::size_t before = from >= limit ? 0 : std::size_t(std::count_if(starts.begin(), starts.end(), [&](std::size_t s) {
      return s >= from && s < limit && s < text.size();
    }));
    std::string_view line;
    std::size_t got = 0;
    while (scan.nextLine(line)) {
      ASSERT_LT(got, want.size()) << "trial " << trial;
      ASSERT_EQ(std::string(line), want[got]) << "trial " << trial << " line " << got;
      ++got;
    }
    EXPECT_EQ(got, limit == UINT64_MAX ? want.size() : before) << "trial " << trial;
    EXPECT_EQ(scan.capped(), limit != UINT64_MAX && from < text.size() && got < want.size()) << "trial " << trial;
  }
}

// The first line start at or after every offset, without moving the reader.
TEST(LineScanner, LineStartFromEveryOffset) {
  rcptest::WorkDir dir;
  const std::string text = "ab\r\n\n\r\n" + std::string(9000, 'x') + "\ny\r\nlast";
  dir.write("t.txt", text);
  LineScanner scan(dir.file("t.txt"));
  std::string_view line;
  ASSERT_TRUE(scan.nextLine(line));
  for (std::size_t at = 0; at <= text.size(); ++at) {
    std::size_t want = at;
    if (at > 0 && text[at - 1] != '\n') {
      const std::size_t nl = text.find('\n', at);
      want = nl == std::string::npos ? text.size() : nl + 1;
    }
    ASSERT_EQ(scan.lineStartFrom(at), want) << at;
  }
  ASSERT_TRUE(scan.nextLine(line));
  EXPECT_EQ(line, "");
  EXPECT_EQ(scan.position(), 5u);
}

namespace {

std::string toCharsFixed(float v) {
  char buf[128];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}

std::string fastFixed(float v) {
  char buf[128];
  return std::string(buf, receptor::writeFixedReal(buf, buf + sizeof buf, v));
}

float fromBits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

// Single reals give the text of std::to_chars in fixed notation: named values,
// the ends of the range done in integer arithmetic, two whole stretches of
// floats and random bit patterns. (Every float of the range was compared once
// when this was written.)
TEST(RealText, SameAsToChars) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {0.0f, "0"},           {-0.0f, "-0"},        {1.0f, "1"},          {0.5f, "0.5"},
      {0.1f, "0.1"},         {123.6f, "123.6"},    {-5.0f, "-5"},        {199123.125f, "199123.12"},
      {199123.375f, "199123.38"},                  {16777215.0f, "16777215"},
      {16777216.0f, "16777216"},                   {0.0009765625f, "0.0009765625"},
      {203450.12f, "203450.12"},                   {1e-45f, "0.000000000000000000000000000000000000000000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fastFixed(c.v), c.text) << c.v;
    EXPECT_EQ(toCharsFixed(c.v), c.text) << c.v;
  }
  std::vector<std::uint32_t> bits;
  for (std::uint32_t field : {116u, 117u, 118u, 126u, 127u, 149u, 150u, 151u})  // ends of binades
    for (std::uint32_t f : {0u, 1u, 2u, 0x3ffffeu, 0x400000u, 0x7ffffeu, 0x7fffffu})
      for (std::uint32_t sign : {0u, 0x80000000u}) bits.push_back(sign | field << 23 | f);
  for (std::uint32_t b = 144u << 23; b < 145u << 23; b += 5) bits.push_back(b);  // 131072 to 262144
  for (std::uint32_t b = 126u << 23; b < 127u << 23; b += 7) bits.push_back(b);  // 0.5 to 1
  std::mt19937 rng(29);
  for (int k = 0; k < 300000; ++k) bits.push_back(std::uint32_t(rng()));
  for (std::uint32_t b : bits) {
    const float v = fromBits(b);
    ASSERT_EQ(fastFixed(v), toCharsFixed(v)) << std::hex << b;
  }
}

// A second reader of an open file reads that file even when its name is gone;
// a file that is not regular has none.
TEST(LineScanner, SecondReaderOfTheSameFile) {
  rcptest::WorkDir dir;
  dir.write("a.txt", "one\r\ntwo\nthree");
  LineScanner first(dir.file("a.txt"));
  dir.remove("a.txt");
  dir.write("a.txt", "other\n");
  LineScanner second(LineScanner::SameFile{}, first);
  std::string_view line;
  std::vector<std::string> lines;
  while (second.nextLine(line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  ASSERT_TRUE(first.nextLine(line));
  EXPECT_EQ(line, "one");

  LineScanner device("/dev/null");
  EXPECT_FALSE(device.seekable());
  EXPECT_THROW(LineScanner(LineScanner::SameFile{}, device), rcp::FatalError);
}

namespace {

// One read of the record layer and the same read of the scanner's quick forms:
// a real (readReal) or a character value of `width` bytes (readWord).
struct QuickRead {
  bool real;
  std::size_t width;
};

// Runs `reads` on both readers of the file in `dir` and compares every outcome:
// the value, the end of the file and a fatal read (after which both stop).
void expectSameReads(const rcptest::WorkDir& dir, const std::vector<QuickRead>& reads, const std::string& what) {
  rcp::RecordFile ref;
  ASSERT_TRUE(rcp::open_file(ref, dir.file("q.txt"), rcp::OpenMode::OpenOrCreate));
  LineScanner fast(dir.file("q.txt"));
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const QuickRead& r = reads[k];
    float fa = 1.5f, fb = 1.5f;
    std::string sa;
    std::string_view sb;
    bool okA = false, okB = false, fatalA = false, fatalB = false;
    try {
      okA = r.real ? rcp::read_list(ref, {rcp::real(fa)}, rcp::AtEnd::Report)
                   : rcp::read_list(ref, {rcp::chars(sa, r.width)}, rcp::AtEnd::Report);
    } catch (const rcp::FatalError&) {
      fatalA = true;
    }
    try {
      okB = r.real ? fast.readReal(fb) : fast.readWord(r.width, sb);
    } catch (const rcp::FatalError&) {
      fatalB = true;
    }
    SCOPED_TRACE(what + ", read " + std::to_string(k));
    ASSERT_EQ(fatalA, fatalB);
    if (fatalA) return;
    ASSERT_EQ(okA, okB);
    if (!okA) return;
    if (r.real) {
      ASSERT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << fa << " vs " << fb;
    } else {
      while (!sa.empty() && sa.back() == ' ') sa.pop_back();
      ASSERT_EQ(sa, std::string(sb));
    }
  }
}

}  // namespace

// The quick reads of a real and of a character value take a line of one plain
// value themselves and hand every other line to the list-form read: each kind
// of line, with each line end, read as a real and as values of two widths,
// followed by a line the read may go on to.
TEST(LineScanner, QuickReadsMatchTheRecordLayer) {
  const char* const lines[] = {
      "179257.5094", "  428709.7321", " 20", "-5.25", "+3", "1e5", "12.5 7", "12.5,7", "12.5/", "12.5*",
      "2*4.5", "'12'", "\"AcDbPolyline\"", "", "   ", "\t12.5", "12.5\t", "12.5  ", "1234567890123456",
      "0.000000000000000000000000000001", ".5", "5.", "-", ".", "abc", "AcDbPolylineXYZ", "AcDbVertex",
      "1.5\r", "x1", ",", "/", "1,,2", "16777217", "007.50"};
  rcptest::WorkDir dir;
  int cases = 0;
  for (const char* line : lines)
    for (const char* end : {"\r\n", "\n", ""})
      for (const QuickRead first : {QuickRead{true, 0}, QuickRead{false, 2}, QuickRead{false, 12}}) {
        // The first line fills the buffer: the line after it is read from there.
        dir.write("q.txt", std::string("1.0\n") + line + end + (*end ? " 7.25\r\n" : ""));
        expectSameReads(dir, {QuickRead{true, 0}, first, first, first}, std::string("line '") + line + "' end " +
                                                       std::to_string(std::strlen(end)) + " width " +
                                                       std::to_string(first.width));
        ++cases;
      }
  EXPECT_EQ(cases, int(sizeof lines / sizeof lines[0]) * 9);
}

// Plain values in a drawing of more than 1 MB: lines of every length cross the
// ends of the scanner's buffer, each read as the record layer reads it.
TEST(LineScanner, QuickReadsAcrossBufferEnds) {
  const char* const values[] = {"179257.5094", " 10", "428709.7321", " 20", "AcDbPolyline", "  8", "-0.5",
                                "F0017111", "12345678901234", "3.25", "100"};
  std::string text;
  std::vector<QuickRead> reads;
  for (std::size_t k = 0; text.size() < (std::size_t(1) << 20) + 4096; ++k) {
    const std::string value = values[k % (sizeof values / sizeof values[0])];
    const std::string padding(k % 7 == 3 ? k % 13 : 0, ' ');
    text += padding + value + (k % 5 == 1 ? "\n" : "\r\n");
    const bool number = value.find_first_not_of(" 0123456789.-") == std::string::npos;
    reads.push_back(QuickRead{number && k % 3 != 2, 2 + k % 11});
  }
  rcptest::WorkDir dir;
  dir.write("q.txt", text);
  expectSameReads(dir, reads, "large drawing");
}

// Passing over lines stops before a line that begins with either byte, at or
// after the stop offset or the limit, and before a line not wholly read (none
// before the first read).
TEST(LineScanner, SkipLinesWithoutStopsWhereItMust) {
  const std::string text = "a\nbb\r\nF1\nc\nE2\n\nd\nlast";
  //                        0  2     6   9  11  14 15 17
  rcptest::WorkDir dir;
  dir.write("s.txt", text);
  struct Case {
    std::uint64_t from, stop, limit;
    bool any;
    std::uint64_t last, at;  // the start of the last line passed over; where reading goes on
  } cases[] = {
      {0, UINT64_MAX, UINT64_MAX, true, 2, 6},    // up to the line F1
      {0, 2, UINT64_MAX, true, 0, 2},             // not the line at the stop offset
      {0, 3, UINT64_MAX, true, 2, 6},             // a line starting before it is passed over whole
      {0, UINT64_MAX, 2, true, 0, 2},             // nor the line at the limit
      {6, UINT64_MAX, UINT64_MAX, false, 0, 6},   // a line beginning with F
      {9, UINT64_MAX, UINT64_MAX, true, 9, 11},   // up to the line E2
      {14, UINT64_MAX, UINT64_MAX, true, 15, 17}, // an empty line; the last line has no line end
      {17, UINT64_MAX, UINT64_MAX, false, 0, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " stop " + std::to_string(c.stop));
    LineScanner scan(dir.file("s.txt"));
    scan.seek(c.from);
    scan.setLimit(c.limit);
    std::uint64_t last = 0;
    EXPECT_FALSE(scan.skipLinesWithout('F', 'E', c.stop, last));  // nothing read yet
    // Fill the buffer from that line on, as the search there would.
    std::string_view line;
    ASSERT_TRUE(scan.nextLine(line));
    scan.seek(c.from);
    EXPECT_EQ(scan.skipLinesWithout('F', 'E', c.stop, last), c.any);
    if (c.any) {
      EXPECT_EQ(last, c.last);
    }
    EXPECT_EQ(scan.position(), c.at);
  }
}
