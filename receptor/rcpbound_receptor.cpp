// rcpbound: step 0 of the receptor pipeline. Reads the site boundary from
// "boundary.dxf" and writes the site mask raster "mid.txt", or reports an
// input error through "0error.txt".
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "boundary_raster.h"
#include "dxf_ring.h"
#include "errfile.h"
#include "record_io.h"

namespace {

const char* const kDrawing = "boundary.dxf";
const char* const kRaster = "mid.txt";

// ncols and nrows are written in I4, so at most 9,999 cells per axis.
constexpr int kMaxCells = 9999;
// More boundary samples than this is not a site boundary (200,000 km).
constexpr std::size_t kMaxSamples = 20'000'000;

int run(std::vector<std::string>& outputs) {
    using namespace rcp;
    RecordFile dxf;

    // The drawing must hold exactly one lightweight polyline.
    open_file(dxf, kDrawing, OpenMode::OpenOrCreate);
    long markers = 0;
    std::string prefix;
    while (read_prefix(dxf, 12, prefix, AtEnd::Report))
        if (prefix == "AcDbPolyline") ++markers;
    close_file(dxf);
    if (markers != 1) {
        raise_error(kStep0ErrorFile, 1);
        return 0;
    }

    open_file(dxf, kDrawing, OpenMode::OpenOrCreate);
    RecordFile mid;
    open_file(mid, kRaster, OpenMode::OpenOrCreate);
    outputs.push_back(kRaster);

    if (!check_dxf_version(dxf)) {
        raise_error(kStep0ErrorFile, 2);
        return 0;
    }
    if (find_boundary_polyline(dxf, kBoundBuild) == RingResult::LayerMissing) {
        raise_error(kStep0ErrorFile, 5);
        return 0;
    }
    Ring<float> ring;
    switch (read_ring_vertices(dxf, kBoundBuild, ring)) {
    case RingResult::NoVertices:
        raise_error(kStep0ErrorFile, 3);
        return 0;
    case RingResult::NotClosed:
        raise_error(kStep0ErrorFile, 4);
        return 0;
    default:
        break;
    }
    close_file(dxf);

    // What the raster header cannot hold stops the step here.
    const int ncols = grid_count(ring.xmin, ring.xmax, kMaxCells);
    const int nrows = grid_count(ring.ymin, ring.ymax, kMaxCells);
    if (ncols < 0 || nrows < 0)
        throw FatalError(kRaster, "the site is too large: more than 9999 cells of 10 m along an axis");
    if (!fits_real_field(ring.xmin, 10, 3) || !fits_real_field(ring.ymin, 10, 3)) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "the corner (%.3f, %.3f) does not fit the raster header "
                      "(coordinates from -99999.999 to 999999.999)",
                      static_cast<double>(ring.xmin), static_cast<double>(ring.ymin));
        throw FatalError(kRaster, msg);
    }

    Samples<float> samples = resample_ring(ring, 10.0f, kMaxSamples + 1);
    if (samples.size() > kMaxSamples)
        throw FatalError(kDrawing, "the boundary polyline is too long");
    // The band takes every sample, the first one (vertex 1) and the closing
    // vertex included, so that no gap along the ring exceeds 10 m.
    samples.x.push_back(ring.x.back());
    samples.y.push_back(ring.y.back());

    SiteRaster grid(ncols, nrows, ring.xmin, ring.ymin);
    mark_band(grid, samples.x, samples.y);
    mark_outside(grid);
    write_site_raster(mid, grid);
    close_file(mid);
    return 0;
}

}  // namespace

int main() {
    std::vector<std::string> outputs;
    try {
        return run(outputs);
    } catch (const rcp::FatalError& e) {
        return rcp::fail_step("rcpbound", e, outputs);
    } catch (const std::exception& e) {
        return rcp::fail_step("rcpbound", rcp::FatalError(kDrawing, e.what()), outputs);
    }
}
