#include "receptor/line_scan.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "receptor/record_io.h"

namespace receptor {

namespace {

constexpr std::size_t kChunk = 256u << 10;
// Reads past the end a reader expects to stop near.
constexpr std::size_t kSmallBlock = 64u << 10;

// A small file needs no more than its size (plus room to notice its end).
std::size_t firstBufferSize(std::uint64_t fileSize) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, fileSize + 4096));
}

// Character classes of list-form reading.
enum : unsigned char { kPlain = 0, kBlank = 1, kComma = 2, kSlash = 3, kQuote = 4, kStar = 5 };

struct CharClasses {
  unsigned char of[256];
  constexpr CharClasses() : of() {
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>('\r')] = kBlank;
    of[static_cast<unsigned char>(',')] = kComma;
    of[static_cast<unsigned char>('/')] = kSlash;
    of[static_cast<unsigned char>('\'')] = kQuote;
    of[static_cast<unsigned char>('"')] = kQuote;
    of[static_cast<unsigned char>('*')] = kStar;
  }
};
constexpr CharClasses kClasses;

inline unsigned char classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }
inline bool isBlank(char c) { return classOf(c) == kBlank; }
// A value that is not quoted runs up to a blank, a comma or a slash.
inline bool endsValue(char c) {
  const unsigned char k = classOf(c);
  return k == kBlank || k == kComma || k == kSlash;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

void TextField::set(std::size_t w, std::string_view v) {
  width = std::min(w, sizeof bytes);
  const std::size_t n = std::min(width, v.size());
  // A few bytes as a rule: a loop, not two library calls.
  std::memset(bytes, ' ', sizeof bytes);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = v[i];
}

bool TextField::is(std::string_view text) const { return trimRight(view()) == trimRight(text); }

bool parseListInt(std::string_view t, std::int32_t& out) {
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return false;
  }
  if (t.empty() || t.front() == '+') return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

namespace {

// Plain decimals ([-]digits[.digits], at most 15 digits, no exponent) are
// converted through one correctly rounded double division, m / 10^k, which is
// exact in its inputs (m < 2^53, k <= 22). Rounding that double to float
// gives the correctly rounded float unless the double lies exactly halfway
// between two floats; then, and for every other form, the general conversion
// decides. Reads such a decimal at `p` (up to `e` at most) and returns its end,
// where the first byte of another kind stands; null when there is none there
// or its value is left to the general conversion.
const char* scanDecimal(const char* p, const char* const e, float& out) {
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = p < e && *p == '-';
  if (negative) ++p;
  const char* const intStart = p;
  std::uint64_t m = 0;
  while (p < e && static_cast<unsigned>(*p - '0') < 10) m = m * 10 + std::uint64_t(*p++ - '0');
  const std::size_t intDigits = static_cast<std::size_t>(p - intStart);
  std::size_t fraction = 0;
  if (p < e && *p == '.') {
    const char* const fracStart = ++p;
    while (p < e && static_cast<unsigned>(*p - '0') < 10) m = m * 10 + std::uint64_t(*p++ - '0');
    fraction = static_cast<std::size_t>(p - fracStart);
  }
  // At least one digit ("." and "-" are not numbers), and at most 15 digits, so
  // that m < 2^53.
  if (intDigits + fraction == 0 || intDigits + fraction > 15) return nullptr;
  double d = double(m) / kPow10[fraction];
  if (d != 0.0 && (d < 1e-30 || d > 1e30)) return nullptr;
  // Halfway between two floats: the 29 bits below float precision are 1000...0.
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if ((bits & 0x1fffffffu) == 0x10000000u) return nullptr;
  out = static_cast<float>(negative ? -d : d);
  return p;
}

// A whole token that scanDecimal reads.
bool fastDecimal(std::string_view t, float& out) {
  const char* const e = t.data() + t.size();
  float v;
  if (scanDecimal(t.data(), e, v) != e) return false;
  out = v;
  return true;
}

// The start of the next line when a line ends at `p`; null when something else
// stands there (or the buffer ends before the line does).
inline const char* lineEndAt(const char* p, const char* e) {
  if (p < e && *p == '\n') return p + 1;
  if (e - p >= 2 && p[0] == '\r' && p[1] == '\n') return p + 2;
  return nullptr;
}

}  // namespace

bool parseListReal(std::string_view t, float& out) {
  if (fastDecimal(t, out)) return true;
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return false;
  }
  if (t.empty()) return false;
  const std::size_t k = t.front() == '-' ? 1 : 0;
  if (k >= t.size() || !(std::isdigit(static_cast<unsigned char>(t[k])) || t[k] == '.')) return false;
  for (char c : t)
    if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  float v = 0.0f;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  out = v;
  return true;
}

LineScanner::LineScanner(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw rcp::FatalError(path, std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw rcp::FatalError(path, "cannot open: is not a file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  regular_ = S_ISREG(st.st_mode);
  buf_.resize(firstBufferSize(size_));
}

LineScanner::LineScanner(SameFile, const LineScanner& other)
    : path_(other.path_), size_(other.size_), regular_(other.regular_) {
  if (!regular_) throw rcp::FatalError(path_, "cannot read twice: is not a regular file");
  // Only what `other` never changes after it is opened is read here: its owner
  // may go on reading meanwhile.
  fd_ = ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) throw rcp::FatalError(path_, std::string("cannot open: ") + std::strerror(errno));
  buf_.resize(firstBufferSize(size_));
}

LineScanner::~LineScanner() {
  if (fd_ >= 0) ::close(fd_);
}

void LineScanner::seek(std::uint64_t offset) {
  if (!regular_) throw rcp::FatalError(path_, "cannot seek: is not a regular file");
  capped_ = false;
  if (offset >= base_ && offset - base_ <= len_) {
    pos_ = static_cast<std::size_t>(offset - base_);
    return;
  }
  base_ = offset;
  pos_ = len_ = 0;
  drained_ = false;
}

std::uint64_t LineScanner::lineStartFrom(std::uint64_t offset) {
  if (offset == 0) return 0;
  char block[4096];
  for (std::uint64_t at = offset - 1;;) {
    const ssize_t got = ::pread(fd_, block, sizeof block, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw rcp::FatalError(path_, std::string("read error: ") + std::strerror(errno));
    if (got == 0) return at;
    if (const void* nl = std::memchr(block, '\n', static_cast<std::size_t>(got)))
      return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - block) + 1;
    at += static_cast<std::uint64_t>(got);
  }
}

void LineScanner::refill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    base_ += pos_;
    pos_ = 0;
  }
  if (buf_.size() - len_ < buf_.size() / 2) buf_.resize(buf_.size() * 2);
  const std::uint64_t at = base_ + len_;
  std::size_t want = buf_.size() - len_;
  if (readEnd_ != UINT64_MAX) want = std::min<std::uint64_t>(want, readEnd_ > at ? readEnd_ - at : kSmallBlock);
  for (;;) {
    const ssize_t got = regular_ ? ::pread(fd_, buf_.data() + len_, want, static_cast<off_t>(at))
                                 : ::read(fd_, buf_.data() + len_, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw rcp::FatalError(path_, std::string("read error: ") + std::strerror(errno));
    if (got == 0) drained_ = true;
    len_ += static_cast<std::size_t>(got);
    return;
  }
}

bool LineScanner::nextLine(std::string_view& line) {
  if (base_ + pos_ >= limit_) {
    capped_ = true;
    return false;
  }
  for (;;) {
    const char* start = buf_.data() + pos_;
    const void* nl = len_ > pos_ ? std::memchr(start, '\n', len_ - pos_) : nullptr;
    if (nl) {
      std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      pos_ += n + 1;
      if (n > 0 && start[n - 1] == '\r') --n;
      line = std::string_view(start, n);
      return true;
    }
    if (drained_) {
      if (pos_ < len_) {
        line = std::string_view(start, len_ - pos_);
        pos_ = len_;
        return true;
      }
      return false;
    }
    refill();
  }
}

bool LineScanner::readPrefix(std::size_t width, std::string_view& out) {
  std::string_view line;
  if (!nextLine(line)) return false;
  out = line.substr(0, width);
  return true;
}

bool LineScanner::skipLinesWithout(char a, char b, std::uint64_t stop, std::uint64_t& last) {
  const std::uint64_t end = std::min(stop, limit_);
  const char* const data = buf_.data();
  const char* const e = data + len_;
  const char* p = data + pos_;
  bool any = false;
  // Lines here are short, as a rule: a loop, not a library call per line.
  while (p < e && base_ + static_cast<std::uint64_t>(p - data) < end && *p != a && *p != b) {
    const char* q = p;
    while (q < e && *q != '\n') ++q;
    if (q == e) break;
    last = base_ + static_cast<std::uint64_t>(p - data);
    any = true;
    p = q + 1;
  }
  pos_ = static_cast<std::size_t>(p - data);
  return any;
}

bool LineScanner::readReal(float& v) {
  // A line of one plain decimal after spaces, wholly in the buffer.
  if (base_ + pos_ < limit_) {
    const char* const b = buf_.data();
    const char* const e = b + len_;
    const char* p = b + pos_;
    while (p < e && *p == ' ') ++p;
    float value;
    if (const char* end = scanDecimal(p, e, value))
      if (const char* next = lineEndAt(end, e)) {
        pos_ = static_cast<std::size_t>(next - b);
        v = value;
        return true;
      }
  }
  return readOne(real(v));
}

bool LineScanner::readWord(std::size_t width, std::string_view& word) {
  // A line of one plain value after spaces, wholly in the buffer.
  if (base_ + pos_ < limit_) {
    const char* const b = buf_.data();
    const char* const e = b + len_;
    const char* p = b + pos_;
    while (p < e && *p == ' ') ++p;
    const char* end = p;
    while (end < e && *end != '\n' && classOf(*end) == kPlain) ++end;
    if (end > p)
      if (const char* next = lineEndAt(end, e)) {
        pos_ = static_cast<std::size_t>(next - b);
        word = std::string_view(p, std::min<std::size_t>({static_cast<std::size_t>(end - p), width,
                                                           sizeof word_.bytes}));
        return true;
      }
  }
  if (!readOne(chars(word_, width))) return false;
  word = trimRight(word_.view());
  return true;
}

bool LineScanner::store(const Item& it, std::string_view value, bool quoted) {
  switch (it.kind) {
    case Item::Kind::Chars:
      static_cast<TextField*>(it.target)->set(it.width, value);
      break;
    case Item::Kind::Int:
      if (quoted || !parseListInt(value, *static_cast<std::int32_t*>(it.target)))
        throw rcp::FatalError(path_, "not an integer: '" + std::string(value) + "'");
      break;
    case Item::Kind::Float:
      if (quoted || !parseListReal(value, *static_cast<float*>(it.target)))
        throw rcp::FatalError(path_, "not a number: '" + std::string(value) + "'");
      break;
  }
  return true;
}

bool LineScanner::readList(const Item* items, std::size_t n) {
  std::string_view line;
  if (n == 0) return nextLine(line);
  std::size_t item = 0;
  for (;;) {
    if (!nextLine(line)) return false;
    std::size_t p = 0;
    const std::size_t len = line.size();
    if (item == 0) {
      // Plain values (no quote, comma, slash or repeat count) separated by blanks
      // on this line fill the items at once. Anything else sends the line
      // through the general reading below from its start, which stores the same
      // values again and goes on from there.
      std::size_t k = 0;
      bool plain = true;
      while (k < n) {
        while (p < len && classOf(line[p]) == kBlank) ++p;
        if (p >= len || classOf(line[p]) != kPlain) {
          plain = false;
          break;
        }
        const std::size_t start = p;
        unsigned char c = kPlain;
        while (p < len && (c = classOf(line[p])) == kPlain) ++p;
        if (p < len && c != kBlank && !(k + 1 == n && (c == kComma || c == kSlash))) {
          plain = false;
          break;
        }
        store(items[k++], line.substr(start, p - start), false);
      }
      if (plain) return true;
      if (k == 0 && p >= len) continue;  // an empty line or a line of blanks
      p = 0;
    }
    while (p < len) {
      while (p < len && isBlank(line[p])) ++p;
      if (p >= len) break;
      const char c = line[p];
      if (c == '/') return true;
      std::string_view value;
      bool quoted = false, null = false;
      long repeat = 1;
      if (c == ',') {
        null = true;
        ++p;
      } else {
        const std::size_t start = p;
        if (c == '\'' || c == '"') {
          std::size_t close = line.find(c, p + 1);
          if (close == std::string_view::npos) close = len;
          value = line.substr(p + 1, close - p - 1);
          quoted = true;
          p = close < len ? close + 1 : len;
        } else {
          while (p < len && !endsValue(line[p])) ++p;
          value = line.substr(start, p - start);
          const std::size_t star = value.find('*');
          if (star != std::string_view::npos && star > 0) {
            std::int32_t r = 0;
            if (parseListInt(value.substr(0, star), r) && r > 0 && value.front() != '+' &&
                value.front() != '-') {
              repeat = r;
              value = value.substr(star + 1);
              if (value.empty()) null = true;
            }
          }
        }
        std::size_t q = p;
        while (q < len && isBlank(line[q])) ++q;
        if (q < len && line[q] == ',') p = q + 1;
      }
      for (long r = 0; r < repeat && item < n; ++r, ++item)
        if (!null) store(items[item], value, quoted);
      if (item >= n) return true;
    }
  }
}

namespace {

// 6 MB: large enough for huge pages, which take far fewer page faults to fill.
constexpr std::size_t kTripleBlock = std::size_t(1) << 19;

// What one thread found in its part of the file.
struct TripleChunk {
  std::uint64_t begin = 0, end = 0;
  // Kept triples in blocks of kTripleBlock, which are filled once, never moved.
  std::vector<std::vector<std::array<float, 3>>> kept;
  bool general = false;      // a line needs the general rules
  bool bad = false;          // a value is no number
  std::string badValue;
  std::exception_ptr error;  // the part could not be read
};

// One line as the plain path of a list-form read of three reals takes it.
// Returns false when the chunk must stop (general rules needed, or a bad value).
bool plainTriple(std::string_view line, TripleChunk& c, const std::function<bool(float, float)>& keep) {
  const std::size_t len = line.size();
  std::size_t p = 0, k = 0;
  float v[3];
  while (k < 3) {
    while (p < len && classOf(line[p]) == kBlank) ++p;
    if (p >= len || classOf(line[p]) != kPlain) {
      if (k == 0 && p >= len) return true;  // an empty line or a line of blanks
      c.general = true;
      return false;
    }
    // A plain decimal is converted as it is scanned; any other value, or one
    // that does not end at a separator, the way below.
    if (const char* end = scanDecimal(line.data() + p, line.data() + len, v[k])) {
      const std::size_t q = static_cast<std::size_t>(end - line.data());
      const unsigned char after = q < len ? classOf(line[q]) : static_cast<unsigned char>(kBlank);
      if (after == kBlank || (k + 1 == 3 && (after == kComma || after == kSlash))) {
        p = q;
        ++k;
        continue;
      }
    }
    const std::size_t start = p;
    unsigned char cls = kPlain;
    while (p < len && (cls = classOf(line[p])) == kPlain) ++p;
    if (p < len && cls != kBlank && !(k + 1 == 3 && (cls == kComma || cls == kSlash))) {
      c.general = true;
      return false;
    }
    const std::string_view value = line.substr(start, p - start);
    if (!parseListReal(value, v[k])) {
      c.bad = true;
      c.badValue = std::string(value);
      return false;
    }
    ++k;
  }
  if (keep(v[0], v[1])) {
    if (c.kept.empty() || c.kept.back().size() == kTripleBlock) {
      c.kept.emplace_back();
      c.kept.back().reserve(kTripleBlock);
      adviseLargeArray(c.kept.back().data(), kTripleBlock * sizeof c.kept.back()[0]);
    }
    c.kept.back().push_back({v[0], v[1], v[2]});
  }
  return true;
}

void scanTriples(LineScanner& lines, TripleChunk& c, const std::function<bool(float, float)>& keep) {
  try {
    lines.seek(c.begin);
    lines.setLimit(c.end);
    lines.setReadEnd(c.end);
    std::string_view line;
    while (lines.nextLine(line))
      if (!plainTriple(line, c, keep)) return;
  } catch (...) {
    c.error = std::current_exception();
  }
}

}  // namespace

unsigned readerThreads() {
  unsigned n = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::min(n, 8u));
}

bool readPlainTriples(const std::string& path, const std::function<bool(float, float)>& keep,
                      std::vector<std::vector<std::array<float, 3>>>& out) {
  LineScanner file(path);
  if (!file.seekable() || file.fileSize() == 0) return false;
  const std::uint64_t size = file.fileSize();

  // Parts of at least 4 MB, split after a line end.
  const std::size_t threads =
      static_cast<std::size_t>(std::min<std::uint64_t>(readerThreads(), size / (std::uint64_t(4) << 20) + 1));
  std::vector<TripleChunk> chunks(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    chunks[t].begin = t == 0 ? 0 : chunks[t - 1].end;
    chunks[t].end = t + 1 < threads ? std::max(chunks[t].begin, file.lineStartFrom(size / threads * (t + 1))) : size;
  }
  std::vector<std::thread> workers;
  try {
    for (std::size_t t = 1; t < threads; ++t)
      workers.emplace_back([&file, &chunk = chunks[t], &keep] {
        try {
          LineScanner lines(LineScanner::SameFile{}, file);
          scanTriples(lines, chunk, keep);
        } catch (...) {
          chunk.error = std::current_exception();
        }
      });
  } catch (...) {
    for (std::thread& w : workers) w.join();
    return false;
  }
  scanTriples(file, chunks[0], keep);
  for (std::thread& w : workers) w.join();

  // The first part that stopped decides, as reading in order would.
  for (const TripleChunk& c : chunks) {
    if (c.general) return false;
    if (c.bad) throw rcp::FatalError(path, "not a number: '" + c.badValue + "'");
    if (c.error) std::rethrow_exception(c.error);
  }
  for (TripleChunk& c : chunks)
    for (auto& block : c.kept) out.push_back(std::move(block));
  return true;
}

}  // namespace receptor
