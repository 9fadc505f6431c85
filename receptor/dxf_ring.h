// Line-oriented reading of AutoCAD 2007 ("AC1021") DXF drawings: the version
// test, the boundary polyline (one closed LWPOLYLINE on the layer "boundary")
// and its resampling at an even step along the ring.
//
// The drawing is not parsed into group pairs: lines are read in the order
// they are expected, group codes as two-character values (so 100 reads as 10).
// rcpbound and rcpgrid use it with their own build parameters and precision
// (float for rcpbound, double for rcpgrid).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "errfile.h"
#include "record_io.h"

namespace rcp {

// What a build reports instead of ending the program on a fatal read.
struct DxfBuild {
    bool report_layer_missing;  // end of file before the "boundary" layer line
    bool report_no_vertices;    // end of file before the "90" code; a vertex
                                // count of 0 or less (error 003)
    bool check_closed_flag;     // group 70 must be 1 or 129 (error 004)
};
inline constexpr DxfBuild kBoundBuild{true, true, true};   // rcpbound
inline constexpr DxfBuild kGridBuild{false, false, false}; // rcpgrid

enum class RingResult {
    Found,
    LayerMissing,   // error 005 (rcpbound)
    NoVertices,     // error 003 (rcpbound)
    NotClosed,      // error 004 (rcpbound)
};

// The boundary ring: entries 0 .. count-1 are the vertices in drawing order,
// entry `count` repeats entry 0, so size() == count + 1.
template <typename Real>
struct Ring {
    std::int32_t count = 0;
    std::vector<Real> x, y;
    float elevation = 0;  // group 38 of the polyline header; used by nothing
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // bounding box of the vertices
    std::size_t size() const { return x.size(); }
};

// Points spaced evenly along the ring, the first one at vertex 0.
template <typename Real>
struct Samples {
    std::vector<Real> x, y;
    std::size_t size() const { return x.size(); }
};

// Reads up to the "$ACADVER" line and its value; true when the version is
// "AC1021" (only its first six bytes count). End of file is fatal.
bool check_dxf_version(RecordFile& dxf);

// Finds the first line "boundary" (trailing blanks ignored) and then the
// first line "AcDbPolyline" after it. Returns Found (positioned after the
// marker line) or, with build.report_layer_missing, LayerMissing.
RingResult find_boundary_polyline(RecordFile& dxf, const DxfBuild& build);

// Reads the vertex count (group 90), the closed flag (group 70, rcpbound),
// the header groups (group 38 is the elevation) and the vertices. Groups
// between vertices other than 10 and 20 (bulge, widths) are passed over.
template <typename Real>
RingResult read_ring_vertices(RecordFile& dxf, const DxfBuild& build, Ring<Real>& ring);

// Samples at arc lengths 0, step, 2*step, ... up to the ring length, at most
// `capacity` of them. Lengths and arc positions are single reals; a sample is
// interpolated in double precision and stored in Real. A segment of length 0
// gives its start vertex.
template <typename Real>
Samples<Real> resample_ring(const Ring<Real>& ring, float step,
                            std::size_t capacity = std::numeric_limits<std::size_t>::max());

extern template RingResult read_ring_vertices<float>(RecordFile&, const DxfBuild&, Ring<float>&);
extern template RingResult read_ring_vertices<double>(RecordFile&, const DxfBuild&, Ring<double>&);
extern template Samples<float> resample_ring<float>(const Ring<float>&, float, std::size_t);
extern template Samples<double> resample_ring<double>(const Ring<double>&, float, std::size_t);

}  // namespace rcp
