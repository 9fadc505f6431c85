/*
 * Reads local wall time and process CPU time. makeProgramClock returns a clock that serves the
 * stamp and the CPU reading separately: each comes from the system, or from a fixed value read
 * from the environment when that value parses.
 */
#include "receptor/clock.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace receptor {

LocalStamp SystemClock::now() {
  std::time_t t = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  char d[40], h[40];
  std::snprintf(d, sizeof d, "%04d%02d%02d", (tmv.tm_year + 1900) % 10000, tmv.tm_mon + 1,
                tmv.tm_mday);
  std::snprintf(h, sizeof h, "%02d%02d%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return {d, h};
}

double SystemClock::cpuSeconds() {
  rusage ru{};
  // A failed getrusage reads as 0 seconds.
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
  return double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec) +
         (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1e6;
}

double FixedClock::cpuSeconds() { return readings_++ == 0 ? 0.0 : cpu_; }

namespace {

class MixedClock : public RcpClock {
 public:
  bool fixStamp = false, fixCpu = false;
  LocalStamp stamp;
  double cpu = 0.0;
  int readings = 0;
  SystemClock system;

  LocalStamp now() override { return fixStamp ? stamp : system.now(); }
  double cpuSeconds() override {
    if (!fixCpu) return system.cpuSeconds();
    // The first call gives 0 and every later call gives cpu, so with RCP_FIXED_CPU=2.5 the
    // readings are 0, 2.5, 2.5, and so on.
    return readings++ == 0 ? 0.0 : cpu;
  }
};

bool parseStamp(const char* s, LocalStamp& out) {
  std::string v(s);
  // The value must be exactly 14 digits; the fields are split but not range-checked.
  if (v.size() != 14) return false;
  for (char c : v)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out.date = v.substr(0, 8);
  out.time = v.substr(8, 6);
  return true;
}

}  // namespace

std::unique_ptr<RcpClock> makeProgramClock() {
  auto clock = std::make_unique<MixedClock>();
  if (const char* s = std::getenv("RCP_FIXED_CLOCK")) clock->fixStamp = parseStamp(s, clock->stamp);
  if (const char* c = std::getenv("RCP_FIXED_CPU")) {
    char* end = nullptr;
    double v = std::strtod(c, &end);
    // The whole text must parse as a number, so "2.5s" leaves the CPU clock on the system reading.
    if (end != c && *end == '\0') {
      clock->fixCpu = true;
      clock->cpu = v;
    }
  }
  return clock;
}

}  // namespace receptor
