// One pass of the terrain scan over a stretch of the topographic drawing. A pass
// keeps what it finds (the point records as bytes, the counts and the skip
// reports) for its caller to write, so that passes over different stretches can
// run on different threads and be written in drawing order afterwards.
//
// The scan is a loop of entity searches: each reads one line prefix and, on a
// contour layer line or an ENDSEC line, the lines of that entity. A pass started
// at a line in the middle of the drawing assumes that a search starts there. It
// can keep the places where its searches started (as runs of consecutive lines),
// so that the caller can tell whether the scan before it, which knows the true
// place, meets it at one of them: from that search on the pass read the drawing
// exactly as a scan from the start would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "receptor/line_scan.h"
#include "receptor/terrain.h"

namespace receptor {

class TerrainPass {
 public:
  // What a pass had produced when one entity search started.
  struct Mark {
    std::uint64_t pos = 0;       // the line the search starts at
    std::size_t bytes = 0;       // point record bytes
    std::int64_t lightweight = 0;
    std::int64_t vertices = 0;
    std::size_t reports = 0;
    std::int32_t nv = 0;         // the vertex count last read
    std::uint64_t nvReads = 0;   // vertex counts read so far
  };

  // A vertex with x or y of 0 or less. `nv` is the vertex count last read by
  // this pass, valid only when the pass had read one (nvReads > 0) after the
  // place its output is taken from.
  struct SkipReport {
    char layer[8];
    std::int32_t nv;
    std::uint64_t nvReads;
    float x, y;
  };

  enum class Stop {
    Boundary,  // a search would start at or after the stop offset
    End,       // the drawing ended (its end, or ENDSEC, 0, EOF)
    Capped,    // the scanner's limit fell inside an entity: that entity's output is
               // dropped and the pass stands at its search
    Failed,    // a read failed; error() holds why, the output before it is kept
  };

  // `keepRuns`: how many runs of search starts to keep for markAt (0: none).
  explicit TerrainPass(std::size_t keepRuns = 0) : keepRuns_(keepRuns) {}

  // Scans from the scanner's position; see Stop.
  Stop run(LineScanner& dxf, std::uint64_t stop);

  Stop stopped() const { return stopped_; }
  const Mark& end() const { return end_; }
  // The mark of the search this pass started at offset `pos`, when it kept it.
  std::optional<Mark> markAt(std::uint64_t pos) const;

  std::string& points() { return points_; }
  const std::vector<SkipReport>& reports() const { return reports_; }
  std::exception_ptr error() const { return error_; }

 private:
  enum class Step { OneLine, Entity, Ended };

  Step step(LineScanner& dxf);
  Mark now(std::uint64_t pos) const;
  void restore(const Mark& m);
  // Keeps the search starting at m.pos in the runs; `afterOneLine`: the search
  // before started at the end of the last run and read one line.
  void noteSearch(const Mark& m, bool afterOneLine);
  void skip(const char* layer, float x, float y);

  // Consecutive line starts from `first` to `last` where searches started with
  // the same output (those searches read one line each).
  struct Run {
    std::uint64_t first, last;
    Mark mark;
  };

  std::size_t keepRuns_;
  std::vector<Run> runs_;
  PointFormat format_;
  std::string points_;
  std::vector<SkipReport> reports_;
  std::int64_t lightweight_ = 0, vertices_ = 0;
  std::int32_t nv_ = 0;
  std::uint64_t nvReads_ = 0;
  Stop stopped_ = Stop::End;
  Mark end_;
  std::exception_ptr error_;
};

}  // namespace receptor
