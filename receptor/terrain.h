// Terrain extraction from the topographic drawing: every contour vertex of the
// layers "F0017111" and "F0017114" (lightweight polylines and vertex entities)
// with positive x and y becomes one terrain point "x y z".
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "receptor/line_scan.h"
#include "receptor/record_io.h"

namespace receptor {

struct TerrainCounts {
  std::int64_t lightweight = 0;  // points from lightweight polylines
  std::int64_t vertices = 0;     // points from vertex entities
};

// Terrain point records " x y z" (CR LF), byte for byte as the record layer's
// list-form writer gives them. The text of the last z is kept, as the points of
// one contour share it.
class PointFormat {
 public:
  void append(std::string& out, float x, float y, float z);

 private:
  std::uint32_t zBits_ = 0;
  std::size_t zLength_ = 0;  // 0: no z yet
  char zText_[72];           // " z" CR LF
};

// Writer of terrain point records " x y z" (CR LF), byte for byte as the record
// layer's list-form writer gives them, without its per-record overhead. Like a
// file opened open-or-create, the file is replaced only when the first record is
// written; a writer that receives none leaves it as it was. Full blocks are
// written by a second thread while the caller goes on scanning; a write error
// surfaces at the next block or at close().
class PointWriter {
 public:
  explicit PointWriter(std::string path) : path_(std::move(path)) {}
  ~PointWriter();
  PointWriter(const PointWriter&) = delete;
  PointWriter& operator=(const PointWriter&) = delete;

  void write(float x, float y, float z);
  // Writes records already formatted by a PointFormat, after the pending ones,
  // at once on the calling thread.
  void writeRecords(std::string_view records);
  // Writes what is pending and closes the file; throws rcp::FatalError on failure.
  void close();

 private:
  void open();
  // Hands the pending block to the writing thread (after the previous one is
  // written); rethrows the previous block's write error.
  void flush();
  // Waits for the block being written; rethrows its error.
  void settle();
  static void writeAll(int fd, const std::string& path, std::string_view data);

  std::string path_;
  int fd_ = -1;
  PointFormat format_;
  std::string pending_;
  std::string writing_;             // the block the writing thread holds
  std::future<void> inFlight_;
};

// Reads up to the "$ACADVER" line and its value; true when the version is
// "AC1021" (its first six bytes). The end of the file here is fatal.
bool checkDrawingVersion(LineScanner& dxf);

// How the terrain scan of a drawing is split into parts that threads scan at
// once. The output is the same however it is split.
struct ScanSplit {
  int workers = -1;                            // threads besides the caller; -1: readerThreads()
  std::size_t partBytes = std::size_t(512) << 10;  // parts of about this size
  std::vector<std::uint64_t> at;               // when not empty, the parts instead start at the
                                               // first line start at or after each of these offsets
};

// Scans `dxf` from its current line (just after the version value) to the lines
// ENDSEC, 0, EOF or to the end of the file, writing terrain points to `out` and a
// report of each vertex with x or y of 0 or less to `console`. A value that is not
// a number where one is read throws rcp::FatalError, after the points and reports
// before it are written. A regular file is scanned in parts as `split` says, any
// other in order.
TerrainCounts scanTerrain(LineScanner& dxf, PointWriter& out, rcp::RecordFile& console,
                          const ScanSplit& split = {});

}  // namespace receptor
