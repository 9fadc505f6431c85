#include "receptor/real_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

namespace receptor {

namespace {

char* general(char* first, char* last, float v) {
  return std::to_chars(first, last, v, std::chars_format::fixed).ptr;
}

constexpr std::uint64_t kPow10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};

int digitCount(std::uint64_t d) {
  // 1233 / 4096 is a little over log10(2).
  const int guess = ((64 - __builtin_clzll(d | 1)) * 1233) >> 12;
  return guess + (d >= kPow10[guess] ? 1 : 0);
}

// Characters of D / 10^k written with k digits after the point.
int textLength(std::uint64_t d, int k) {
  if (k == 0) return digitCount(d);
  const int digits = digitCount(d);
  return (digits > k ? digits : k + 1) + 1;
}

// The value is m * 2^e with a 24-bit m. Scaled by 2^s (s = 2 - e), it is F = 4m
// and the values that read back as it are those between L and U: half the gap
// to each neighbour (a quarter of it below a power of two), the ends included
// when m is even, as reading rounds ties to even. The shortest text has the
// fewest digits k after the point for which some D / 10^k lies there; among
// those D the nearest to the value is taken (the even one of two equally near).
// With L and U below 2^26 and k at most 11, every product stays below 2^64.
// (Within this range neither the ends themselves nor the narrower gap below a
// power of two ever decide: the shortest texts lie inside. Every float of the
// range was checked against std::to_chars.)
char* exactFixed(char* first, char* last, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const std::uint32_t field = (bits >> 23) & 0xffu;
  const std::uint32_t fraction = bits & 0x7fffffu;
  if (field < 127 - 10 || field >= 127 + 24 || last - first < 64) return general(first, last, v);

  const std::uint64_t m = fraction | (std::uint64_t(1) << 23);
  const int s = 2 - (static_cast<int>(field) - 150);  // from 2 to 35
  const std::uint64_t mask = (std::uint64_t(1) << s) - 1;
  const std::uint64_t F = 4 * m;
  const std::uint64_t U = F + 2;
  const std::uint64_t L = F - (fraction == 0 ? 1 : 2);
  const bool inclusive = m % 2 == 0;

  std::uint64_t pow10 = 1;
  for (int k = 0; k <= 11; ++k, pow10 *= 10) {
    const std::uint64_t lowEnd = L * pow10, highEnd = U * pow10;
    const std::uint64_t lo = (lowEnd >> s) + (((lowEnd & mask) == 0 && inclusive) ? 0 : 1);
    const std::uint64_t hi = (highEnd >> s) - (((highEnd & mask) == 0 && !inclusive) ? 1 : 0);
    if (lo > hi) continue;

    // The nearest D, the even one of two equally near.
    const std::uint64_t exact = F * pow10;
    const std::uint64_t rem = exact & mask, half = std::uint64_t(1) << (s - 1);
    std::uint64_t d = exact >> s;
    if (rem > half || (rem == half && d % 2 == 1)) ++d;
    if (d < lo) d = lo;
    if (d > hi) d = hi;
    // Texts of different lengths among the candidates: the shorter would win.
    if (lo != hi && textLength(lo, k) != textLength(hi, k)) return general(first, last, v);

    char* p = first;
    if (bits >> 31) *p++ = '-';
    // The whole part is below 2^25.
    p = std::to_chars(p, p + 12, static_cast<std::uint32_t>(d / kPow10[k])).ptr;
    if (k > 0) {
      *p++ = '.';
      std::uint64_t rest = d % kPow10[k];
      for (int i = k - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      p += k;
    }
    return p;
  }
  return general(first, last, v);
}

// From 2^12 up to 2^24 a value is a whole number and j steps of its spacing
// 2^(e-23), e its binary exponent. The decimals that read back as it are those
// between its two halfway points, which lie within the same whole number unless
// j is 0 (the whole number itself is then the text): moving the whole number
// moves them all by as much, so the digits after the point depend on e and j
// only. They are worked out once for every e and j, by the exact conversion.
struct Tail {
  char text[15];         // the point and the digits after it; empty for a whole number
  unsigned char length;  // kNoTail: the exact conversion decides
};

constexpr int kTailsFrom = 12, kTailsTo = 23;  // binary exponents
constexpr unsigned char kNoTail = 0xff;

class Tails {
 public:
  Tails() {
    std::size_t total = 0;
    for (int e = kTailsFrom; e <= kTailsTo; ++e) {
      first_[e - kTailsFrom] = total;
      total += std::size_t(1) << (23 - e);
    }
    tails_.reset(new Tail[total]);
    for (int e = kTailsFrom; e <= kTailsTo; ++e)
      for (std::uint32_t j = 0; j < (std::uint32_t(1) << (23 - e)); ++j) {
        const std::uint32_t bits = std::uint32_t(127 + e) << 23 | j;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        char text[64];
        const char* const end = exactFixed(text, text + sizeof text, v);
        const char* const point = std::find(static_cast<const char*>(text), end, '.');
        Tail& t = tails_[first_[e - kTailsFrom] + j];
        std::memset(t.text, 0, sizeof t.text);
        const std::size_t n = static_cast<std::size_t>(end - point);
        t.length = n <= sizeof t.text ? static_cast<unsigned char>(n) : kNoTail;
        if (n <= sizeof t.text) std::memcpy(t.text, point, n);
      }
  }
  const Tail& at(int e, std::uint32_t j) const { return tails_[first_[e - kTailsFrom] + j]; }

 private:
  std::size_t first_[kTailsTo - kTailsFrom + 1];
  std::unique_ptr<Tail[]> tails_;
};

const Tails& tails() {
  static const Tails table;
  return table;
}

}  // namespace

char* writeFixedReal(char* first, char* last, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int e = static_cast<int>((bits >> 23) & 0xffu) - 127;
  if (e >= kTailsFrom && e <= kTailsTo && last - first >= 64) {
    const int shift = 23 - e;
    const std::uint32_t m = (bits & 0x7fffffu) | (std::uint32_t(1) << 23);
    const Tail& t = tails().at(e, m & ((std::uint32_t(1) << shift) - 1));
    if (t.length != kNoTail) {
      char* p = first;
      if (bits >> 31) *p++ = '-';
      p = std::to_chars(p, p + 12, m >> shift).ptr;
      std::memcpy(p, t.text, sizeof t.text);
      return p + t.length;
    }
  }
  return exactFixed(first, last, v);
}

}  // namespace receptor
