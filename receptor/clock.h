// Local date/time and process CPU time for rcpgrid's progress lines.
//
// The programs read both through RcpClock so that tests can pin them: when the
// environment variable RCP_FIXED_CLOCK holds "YYYYMMDDhhmmss" the wall clock always
// reads that moment, and when RCP_FIXED_CPU holds a number of seconds the CPU clock
// reads 0 on its first reading and that number on every later one.
#pragma once

#include <memory>
#include <string>

namespace receptor {

struct LocalStamp {
  std::string date;  // "YYYYMMDD"
  std::string time;  // "hhmmss"
};

class RcpClock {
 public:
  virtual ~RcpClock() = default;
  virtual LocalStamp now() = 0;
  // CPU time used by the process so far (user plus system), in seconds.
  virtual double cpuSeconds() = 0;
};

class SystemClock : public RcpClock {
 public:
  LocalStamp now() override;
  double cpuSeconds() override;
};

class FixedClock : public RcpClock {
 public:
  FixedClock(LocalStamp stamp, double cpuAfterStart)
      : stamp_(std::move(stamp)), cpu_(cpuAfterStart) {}
  LocalStamp now() override { return stamp_; }
  double cpuSeconds() override;

 private:
  LocalStamp stamp_;
  double cpu_;
  int readings_ = 0;
};

// The clock a program runs on: the system clock, or the fixed readings named by
// RCP_FIXED_CLOCK / RCP_FIXED_CPU (each falls back to the system reading when unset
// or malformed).
std::unique_ptr<RcpClock> makeProgramClock();

}  // namespace receptor
