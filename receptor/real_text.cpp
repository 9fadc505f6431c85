#include "receptor/real_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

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

}  // namespace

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
char* writeFixedReal(char* first, char* last, float v) {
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
    // Lengths rise with D, so the ends decide; the text of hi is longer exactly
    // when hi has more digits than both lo and the k + 1 that a text with k
    // digits after the point shows at least.
    if (lo != hi) {
      const int hiDigits = digitCount(hi);
      if ((k == 0 || hiDigits > k + 1) && lo < kPow10[hiDigits - 1]) return general(first, last, v);
    }

    // The whole part (at least "0"), then the point and k digits, written from
    // the last digit of D.
    const int n = std::max(1, digitCount(d));
    char* p = first;
    if (bits >> 31) *p++ = '-';
    p += (n > k ? n - k : 1) + (k > 0 ? k + 1 : 0);
    char* w = p;
    for (int i = 0; i < k; ++i) {
      *--w = static_cast<char>('0' + d % 10);
      d /= 10;
    }
    if (k > 0) *--w = '.';
    do {
      *--w = static_cast<char>('0' + d % 10);
      d /= 10;
    } while (d != 0);
    return p;
  }
  return general(first, last, v);
}

}  // namespace receptor
