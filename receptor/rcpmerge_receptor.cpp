// rcpmerge, step 2 of the receptor pipeline: an elevation and a hill height for
// every receptor, written to "receptor_input.dat" as "RE DISCCART" records.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "receptor/elevation.h"
#include "receptor/errfile.h"
#include "receptor/hill.h"
#include "receptor/line_scan.h"
#include "receptor/record_io.h"

namespace {

using rcp::RecordFile;

const std::string kReceptorList = std::string("mid.txt") + "_receptor";
const std::string kTerrainFile = std::string("topy.dxf") + "_height";
const std::string kReceptorFile = "receptor_input.dat";
const std::string kScratch = "receptor_mid.txt";

// F10.0 cannot hold the value: the scratch file would carry asterisks that cannot
// be read back, so stop before writing it.
void requireWholeNumberField(float v) {
  if (!rcp::fits_real_field(v, 10, 0))
    throw rcp::FatalError(kScratch, "value " + std::to_string(v) +
                                        " does not fit a ten-column field");
}

int run() {
  if (!rcp::check_previous_step(rcp::kStep0ErrorFile)) return 0;
  if (!rcp::check_previous_step(rcp::kStep1ErrorFile)) return 0;

  RecordFile list, terrainFile, out, scratch;
  rcp::open_file(list, kReceptorList, rcp::OpenMode::OpenOrCreate);
  rcp::open_file(terrainFile, kTerrainFile, rcp::OpenMode::OpenOrCreate);
  rcp::open_file(out, kReceptorFile, rcp::OpenMode::OpenOrCreate);
  rcp::open_file(scratch, kScratch, rcp::OpenMode::OpenOrCreate);

  // The receptors are read first: only terrain points near one of them can give
  // an elevation, so only those are kept. A read error in the list is held back
  // and raised where reading the list in turn would meet it.
  std::vector<std::pair<float, float>> listed;
  std::exception_ptr listError;
  try {
    float x = 0, y = 0;
    while (rcp::read_list(list, {rcp::real(x), rcp::real(y)}, rcp::AtEnd::Report)) listed.emplace_back(x, y);
  } catch (...) {
    listError = std::current_exception();
  }
  const receptor::ReceptorNeighbourhood near(listed);

  // Load order among the points kept is their order in the file.
  std::vector<std::vector<std::array<float, 3>>> plain;
  std::unique_ptr<receptor::TerrainIndex> index;
  if (receptor::readPlainTriples(kTerrainFile, [&near](float x, float y) { return near.contains(x, y); },
                                 plain)) {
    index = std::make_unique<receptor::TerrainIndex>(plain);
  } else {
    receptor::TerrainPoints terrain;
    receptor::LineScanner scan(kTerrainFile);
    float p[3] = {0, 0, 0};
    const receptor::LineScanner::Item xyz[] = {receptor::LineScanner::real(p[0]),
                                               receptor::LineScanner::real(p[1]),
                                               receptor::LineScanner::real(p[2])};
    while (scan.readList(xyz, 3))
      if (near.contains(p[0], p[1])) terrain.add(p[0], p[1], p[2]);
    index = std::make_unique<receptor::TerrainIndex>(terrain);
  }
  rcp::close_file(terrainFile, true);
  plain = {};

  const rcp::Layout threeWhole("(F10.0, F10.0, F10.0)");
  float zmax = 0.0f, zmin = 0.0f;
  std::size_t nr = 0;
  for (const auto& r : listed) {
    const float x = r.first, y = r.second;
    float z = index->nearestElevation(x, y);
    if (z < 0.0f) z = 0.0f;
    requireWholeNumberField(x);
    requireWholeNumberField(y);
    requireWholeNumberField(z);
    rcp::write_fixed(scratch, threeWhole, {x, y, z});
    zmax = std::max(zmax, z);
    zmin = std::min(zmin, z);
    ++nr;
  }
  if (listError) std::rethrow_exception(listError);
  const float scale = (zmax - zmin) * 10.0f;
  rcp::close_file(list, true);
  rcp::close_file(scratch);

  receptor::ReceptorSet receptors;
  rcp::open_file(scratch, kScratch, rcp::OpenMode::OpenOrCreate);
  receptors.x.resize(nr);
  receptors.y.resize(nr);
  receptors.z.resize(nr);
  for (std::size_t n = 0; n < nr; ++n)
    rcp::read_list(scratch, {rcp::real(receptors.x[n]), rcp::real(receptors.y[n]),
                             rcp::real(receptors.z[n])});

  const std::vector<float> hill = receptor::hillHeights(receptors, scale);
  const rcp::Layout record("(\"RE DISCCART \", F10.0, F10.0, F10.0, F10.0)");
  float sumz = 0.0f, sumh = 0.0f;
  for (std::size_t m = 0; m < nr; ++m) {
    rcp::write_fixed(out, record, {receptors.x[m], receptors.y[m], receptors.z[m], hill[m]});
    sumz += receptors.z[m];
    sumh += hill[m];
  }
  rcp::close_file(scratch, true);
  rcp::close_file(out);

  if (sumz <= 0.0f || sumh <= 5.0f) rcp::raise_error(rcp::kStep2ErrorFile, 201);
  return 0;
}

}  // namespace

int main() {
  const std::vector<std::string> outputs{kScratch, kReceptorFile};
  try {
    return run();
  } catch (const rcp::FatalError& e) {
    return rcp::fail_step("rcpmerge", e, outputs);
  } catch (const std::exception& e) {
    return rcp::fail_step("rcpmerge", rcp::FatalError("rcpmerge", e.what()), outputs);
  }
}
