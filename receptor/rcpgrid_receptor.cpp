// rcpgrid, step 1 of the receptor pipeline: receptor lattices and boundary points
// into "mid.txt_receptor", terrain points of "topy.dxf" into "topy.dxf_height",
// progress lines on the console and in "debug-rcpgrid.log".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "receptor/clock.h"
#include "receptor/dxf_ring.h"
#include "receptor/errfile.h"
#include "receptor/lattice.h"
#include "receptor/record_io.h"
#include "receptor/terrain.h"

namespace {

using receptor::RcpClock;
using rcp::RecordFile;

const std::string kRaster = "mid.txt";
const std::string kBoundary = "boundary.dxf";
const std::string kTopo = "topy.dxf";
const std::string kReceptorFile = kRaster + "_receptor";
const std::string kTerrainFile = kTopo + "_height";
const char* const kLog = "debug-rcpgrid.log";

class Logger {
 public:
  Logger(RcpClock& clock, RecordFile& console) : clock_(clock), console_(console) {}

  // Writes the message with the local date and time to the console and appends it
  // to the debug log. When the log can be opened neither for appending nor as a new
  // file the line goes to the console only.
  void debug(const std::string& message) {
    const receptor::LocalStamp now = clock_.now();
    const std::string date =
        now.date.substr(0, 4) + "-" + now.date.substr(4, 2) + "-" + now.date.substr(6, 2);
    const std::string time =
        now.time.substr(0, 2) + ":" + now.time.substr(2, 2) + ":" + now.time.substr(4, 2) + "  ";
    rcp::write_list(console_, {date, " ", time, message});
    RecordFile log;
    if (!rcp::open_file(log, kLog, rcp::OpenMode::AppendExisting) &&
        !rcp::open_file(log, kLog, rcp::OpenMode::CreateNew))
      return;
    rcp::write_fixed(log, layout_, {date, time, message});
    rcp::close_file(log);
  }

 private:
  RcpClock& clock_;
  RecordFile& console_;
  const rcp::Layout layout_{"(A10, 1X, A8, 1X, A)"};
};

// The working directory on the console, one line.
void printWorkingDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) break;
    if (errno != ERANGE || buf.size() > (1u << 20)) return;
    buf.resize(buf.size() * 2);
  }
  std::fputs(buf.data(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

std::string countLine(const char* text, std::int64_t n) {
  return text + rcp::format_int_field(n, 10);
}

// Size of a file, or 0 when it cannot be looked at.
std::uint64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

receptor::SiteRaster readRaster(RecordFile& f) {
  receptor::SiteRaster r;
  std::string label;
  std::int32_t ncols = 0, nrows = 0, cell = 0;
  rcp::read_list(f, {rcp::chars(label, 14), rcp::integer(ncols)});
  rcp::read_list(f, {rcp::chars(label, 14), rcp::integer(nrows)});
  rcp::read_list(f, {rcp::chars(label, 14), rcp::real(r.xll)});
  rcp::read_list(f, {rcp::chars(label, 14), rcp::real(r.yll)});
  rcp::read_list(f, {rcp::chars(label, 14), rcp::integer(cell)});
  rcp::read_list(f, std::vector<rcp::ReadItem>{});  // NODATA line
  r.ncols = ncols;
  r.nrows = nrows;
  r.cell = cell;
  if (!receptor::rasterOriginUsable(r))
    throw rcp::FatalError(kRaster, "raster corner or extent out of range");
  // Every value takes at least two bytes of the file, so a row longer than that
  // cannot be read: report it as the end of the file it would meet.
  if (ncols > 0 && std::uint64_t(ncols) > fileSize(kRaster) / 2 + 1)
    throw rcp::FatalError(kRaster, "unexpected end of file in the raster rows");
  std::vector<std::int32_t> row(ncols > 0 ? std::size_t(ncols) : 0);
  for (std::int32_t line = 1; line <= nrows; ++line) {
    if (ncols > 0)
      rcp::read_list(f, {rcp::integers(row.data(), row.size())});
    else
      rcp::read_list(f, std::vector<rcp::ReadItem>{});
    r.mask.insert(r.mask.end(), row.begin(), row.end());
  }
  return r;
}

int run(RcpClock& clock) {
  RecordFile console = RecordFile::console();
  Logger log(clock, console);

  log.debug("Program rcpgrid.exe is started. ver:20240401");
  const double t0 = clock.cpuSeconds();
  printWorkingDirectory();
  if (!rcp::check_previous_step(rcp::kStep0ErrorFile)) return 0;

  RecordFile raster, receptors;
  rcp::open_file(raster, kRaster, rcp::OpenMode::OpenOrCreate);
  rcp::open_file(receptors, kReceptorFile, rcp::OpenMode::OpenOrCreate);

  const receptor::SiteRaster site = readRaster(raster);
  rcp::close_file(raster);
  log.debug("10m interval receptor data is generated.");

  auto sink = [&](std::int64_t x, std::int64_t y) {
    rcp::write_list(receptors, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
  };
  receptor::innerRing(site, sink);
  log.debug("inner 100m receptor data is generated.");
  receptor::ring2km(site, sink);
  log.debug("2km_100m receptor data is generated.");
  receptor::ring10km(site, sink);
  log.debug("10km_500m receptor data is generated.");
  receptor::ring20km(site, sink);
  log.debug("20km_1000m receptor data is generated.");

  RecordFile boundary;
  rcp::open_file(boundary, kBoundary, rcp::OpenMode::OpenOrCreate);
  if (!rcp::check_dxf_version(boundary)) {
    rcp::raise_error(rcp::kStep1ErrorFile, 2);
    return 0;
  }
  log.debug("boundary.dxf is loaded and check the version AC1021.");
  rcp::Ring<double> ring;
  rcp::find_boundary_polyline(boundary, rcp::kGridBuild);
  rcp::read_ring_vertices(boundary, rcp::kGridBuild, ring);
  rcp::close_file(boundary);
  const rcp::Samples<double> samples = rcp::resample_ring(ring, 50.0f);
  for (std::size_t k = 0; k < samples.size(); ++k)
    rcp::write_list(receptors, {samples.x[k], samples.y[k]});
  rcp::close_file(receptors);
  log.debug("50m receptor data is generated.");

  // Both files are opened as the record layer opens them (a missing one is
  // created empty); the drawing is then read through the bulk scanner and the
  // terrain points written through the point writer, which replaces the old
  // terrain file only when it writes the first point.
  RecordFile topoProbe, terrainProbe;
  rcp::open_file(topoProbe, kTopo, rcp::OpenMode::OpenOrCreate);
  rcp::close_file(topoProbe);
  receptor::LineScanner topo(kTopo);
  rcp::open_file(terrainProbe, kTerrainFile, rcp::OpenMode::OpenOrCreate);
  rcp::close_file(terrainProbe);
  receptor::PointWriter terrain(kTerrainFile);
  if (!receptor::checkDrawingVersion(topo)) {
    rcp::raise_error(rcp::kStep1ErrorFile, 101);
    return 0;
  }
  log.debug("topy.dxf is loaded and check the version AC1021.");
  const receptor::TerrainCounts counts = receptor::scanTerrain(topo, terrain, console);
  terrain.close();
  log.debug("topy.dxf_height is generated.");
  log.debug(countLine("number of lwpolyline points: ", counts.lightweight));
  log.debug(countLine("number of polyline points: ", counts.vertices));
  log.debug(countLine("total number of points: ", counts.lightweight + counts.vertices));
  const double t1 = clock.cpuSeconds();
  log.debug(std::string(rcp::trim_right(rcp::format_fixed("(A6, F8.2, A4)", {"done. ", t1 - t0, " sec"}))));
  return 0;
}

}  // namespace

int main() {
  std::unique_ptr<RcpClock> clock = receptor::makeProgramClock();
  const std::vector<std::string> outputs{kReceptorFile, kTerrainFile};
  try {
    return run(*clock);
  } catch (const rcp::FatalError& e) {
    return rcp::fail_step("rcpgrid", e, outputs);
  } catch (const std::exception& e) {
    return rcp::fail_step("rcpgrid", rcp::FatalError("rcpgrid", e.what()), outputs);
  }
}
