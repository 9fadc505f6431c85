#include "receptor/terrain_pass.h"

#include <algorithm>
#include <cstring>

namespace receptor {

namespace {

bool isContourLayer(std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
  return prefix == "F0017111" || prefix == "F0017114";
}

bool isEndsec(std::string_view prefix) {
  return prefix.size() >= 6 && prefix.substr(0, 6) == "ENDSEC" &&
         prefix.find_first_not_of(' ', 6) == std::string_view::npos;
}

}  // namespace

TerrainPass::Mark TerrainPass::now(std::uint64_t pos) const {
  Mark m;
  m.pos = pos;
  m.bytes = points_.size();
  m.lightweight = lightweight_;
  m.vertices = vertices_;
  m.reports = reports_.size();
  m.nv = nv_;
  m.nvReads = nvReads_;
  return m;
}

void TerrainPass::restore(const Mark& m) {
  points_.resize(m.bytes);
  lightweight_ = m.lightweight;
  vertices_ = m.vertices;
  reports_.resize(m.reports);
  nv_ = m.nv;
  nvReads_ = m.nvReads;
}

void TerrainPass::noteSearch(const Mark& m, bool afterOneLine) {
  // A search that read one line wrote nothing: the next line continues its run.
  if (afterOneLine)
    runs_.back().last = m.pos;
  else if (runs_.size() < keepRuns_)
    runs_.push_back({m.pos, m.pos, m});
}

std::optional<TerrainPass::Mark> TerrainPass::markAt(std::uint64_t pos) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                             [](std::uint64_t p, const Run& r) { return p < r.first; });
  if (it == runs_.begin()) return std::nullopt;
  --it;
  if (pos > it->last) return std::nullopt;
  Mark m = it->mark;
  m.pos = pos;
  return m;
}

TerrainPass::Stop TerrainPass::run(LineScanner& dxf, std::uint64_t stop) {
  Mark at = now(dxf.position());
  bool afterOneLine = false;
  try {
    for (;;) {
      at.pos = dxf.position();  // a search of one line changes nothing else
      noteSearch(at, afterOneLine);
      if (at.pos >= stop) {
        end_ = at;
        return stopped_ = Stop::Boundary;
      }
      const Step s = step(dxf);
      if (s == Step::Ended) {
        if (dxf.capped()) {
          restore(at);
          end_ = at;
          return stopped_ = Stop::Capped;
        }
        end_ = now(dxf.position());
        return stopped_ = Stop::End;
      }
      if (s == Step::Entity) at = now(0);
      // A run is extended only from the line its last search started at.
      afterOneLine = s == Step::OneLine && !runs_.empty() && runs_.back().last == at.pos;
      // The searches at the lines after it that begin with neither byte of the
      // two names a search looks for (a contour layer, ENDSEC) read one line each
      // as well: they are passed over at once, a run of them ending at the last.
      std::uint64_t last = 0;
      if (s == Step::OneLine && dxf.skipLinesWithout('F', 'E', stop, last) && afterOneLine)
        runs_.back().last = last;
    }
  } catch (...) {
    error_ = std::current_exception();
    end_ = now(dxf.position());
    return stopped_ = Stop::Failed;
  }
}

void TerrainPass::skip(const char* layer, float x, float y) {
  SkipReport r;
  std::memcpy(r.layer, layer, sizeof r.layer);
  r.nv = nv_;
  r.nvReads = nvReads_;
  r.x = x;
  r.y = y;
  reports_.push_back(r);
}

// One entity search. Every read may meet the end of the drawing: that ends the
// scan normally.
TerrainPass::Step TerrainPass::step(LineScanner& dxf) {
  std::string_view line;
  if (!dxf.readPrefix(8, line)) return Step::Ended;

  if (isContourLayer(line)) {
    char layer[8];
    std::memset(layer, ' ', sizeof layer);
    std::memcpy(layer, line.data(), std::min(line.size(), sizeof layer));
    // Each value read is compared before the next read, which may move it.
    std::string_view word;
    if (!dxf.readWord(3, word)) return Step::Ended;
    const bool subclass = word == "100";
    if (!dxf.readWord(12, word)) return Step::Ended;
    const bool polyline = word == "AcDbPolyline", vertex = word == "AcDbVertex";
    if (!dxf.readWord(2, word)) return Step::Ended;
    const bool count = word == "90";

    if (subclass && polyline && count) {
      if (!dxf.readOne(LineScanner::integer(nv_))) return Step::Ended;
      ++nvReads_;
      // Header groups up to the first vertex.
      float z = 0.0f;
      for (;;) {
        if (!dxf.readWord(2, word)) return Step::Ended;
        if (word == "10") break;
        const bool elevation = word == "38";
        float value = 0.0f;
        if (!dxf.readReal(value)) return Step::Ended;
        if (elevation) z = value;
      }
      for (std::int32_t i = 1; i <= nv_; ++i) {
        float x = 0.0f, y = 0.0f;
        if (!dxf.readReal(x) || !dxf.readWord(2, word)) return Step::Ended;
        if (word != "20") break;  // not a vertex pair: leave the polyline
        if (!dxf.readReal(y)) return Step::Ended;
        // The next code (normally the 10 of the next vertex) is read and dropped.
        const bool ended = !dxf.readWord(2, word);
        if (x > 0.0f && y > 0.0f) {
          format_.append(points_, x, y, z);
          ++lightweight_;
        } else {
          skip(layer, x, y);
          // The rest of the polyline is left to the scan.
          return ended ? Step::Ended : Step::Entity;
        }
        if (ended) return Step::Ended;
      }
    } else if (subclass && vertex) {
      float x = 0.0f, y = 0.0f, z = 0.0f;
      if (!dxf.readWord(12, word) || !dxf.readWord(2, word)) return Step::Ended;
      bool codes = word == "10";
      if (!dxf.readReal(x) || !dxf.readWord(2, word)) return Step::Ended;
      codes = codes && word == "20";
      if (!dxf.readReal(y) || !dxf.readWord(2, word)) return Step::Ended;
      codes = codes && word == "30";
      if (!dxf.readReal(z)) return Step::Ended;
      if (codes) {
        if (x > 0.0f && y > 0.0f) {
          format_.append(points_, x, y, z);
          ++vertices_;
        } else {
          skip(layer, x, y);
        }
      }
    }
    return Step::Entity;
  }
  if (isEndsec(line)) {
    TextField a, b;
    if (!dxf.readOne(LineScanner::chars(a, 2)) || !dxf.readOne(LineScanner::chars(b, 3)))
      return Step::Ended;
    if (a.is("0") && b.is("EOF")) return Step::Ended;
    return Step::Entity;
  }
  return Step::OneLine;
}

}  // namespace receptor
