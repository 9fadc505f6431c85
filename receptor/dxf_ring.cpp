// Boundary ring of a DXF drawing: version test, polyline search, vertex
// reading and resampling.
#include "dxf_ring.h"

#include <cmath>
#include <stdexcept>

namespace rcp {

namespace {

// Next group code as a two-character value (100 reads as 10).
bool readCode(RecordFile& dxf, std::string& code, AtEnd at_end = AtEnd::Fatal) {
    return read_list(dxf, {chars(code, 2)}, at_end);
}

void skipLine(RecordFile& dxf) { read_list(dxf, nullptr, 0); }

}  // namespace

bool check_dxf_version(RecordFile& dxf) {
    std::string line;
    do {
        // Lines are scanned until the header variable name. The line after it is the group code of
        // its value and is skipped before the version is read.
        read_prefix(dxf, 8, line);
    } while (line != "$ACADVER");
    skipLine(dxf);
    std::string version;
    read_list(dxf, {chars(version, 6)});
    return version == "AC1021";
}

RingResult find_boundary_polyline(RecordFile& dxf, const DxfBuild& build) {
    // rcpbound turns an end of file before the layer line into LayerMissing; rcpgrid treats it as
    // fatal.
    const AtEnd layerEnd = build.report_layer_missing ? AtEnd::Report : AtEnd::Fatal;
    std::string line;
    do {
        if (!read_prefix(dxf, 20, line, layerEnd)) return RingResult::LayerMissing;
    } while (!same_text(line, "boundary"));
    do {
        read_prefix(dxf, 12, line);
    } while (line != "AcDbPolyline");
    return RingResult::Found;
}

template <typename Real>
RingResult read_ring_vertices(RecordFile& dxf, const DxfBuild& build, Ring<Real>& ring) {
    // The ring is reset first so that any early return leaves an empty ring rather than one from
    // an earlier read.
    ring = Ring<Real>();
    std::string code;
    const AtEnd countEnd = build.report_no_vertices ? AtEnd::Report : AtEnd::Fatal;
    // Every line, value lines included, is tested as a code until one reads "90"; the line after
    // it holds the count.
    do {
        if (!readCode(dxf, code, countEnd)) return RingResult::NoVertices;
    } while (code != "90");

    std::int32_t count = 0;
    read_list(dxf, {integer(count)});
    // A polyline without vertices is no boundary.
    if (build.report_no_vertices && count <= 0) return RingResult::NoVertices;

    if (build.check_closed_flag) {
        std::int32_t v = 0;
        do {
            // Lines are read as integers until one equals 70. The next line is the flag, where 1
            // means closed and 129 also sets bit 128.
            if (!read_list(dxf, {integer(v)}, AtEnd::Report)) return RingResult::NotClosed;
        } while (v != 70);
        std::int32_t flag = 0;
        if (!read_list(dxf, {integer(flag)}, AtEnd::Report)) return RingResult::NotClosed;
        if (flag != 1 && flag != 129) return RingResult::NotClosed;
    }

    // Header groups up to the first vertex.
    for (;;) {
        // Each header value is read as a real whatever its code. The loop ends at the first "10",
        // whose value line is the first x read below.
        readCode(dxf, code);
        if (code == "10") break;
        float value = 0;
        read_list(dxf, {real(value)});
        if (code == "38") ring.elevation = value;
    }

    // A count of 0 or less, which only rcpgrid lets through, gives no vertices and a ring holding
    // just the closing 0, 0.
    ring.count = count > 0 ? count : 0;
    for (std::int32_t i = 0; i < ring.count; ++i) {
        Real x = 0, y = 0;
        read_list(dxf, {real(x)});
        // Groups other than 10 and 20 (bulge, widths, vertex id) are passed over.
        readCode(dxf, code);
        // A "10" met before any "20" starts the next vertex, so this vertex keeps y = 0.
        while (code != "20" && code != "10") {
            skipLine(dxf);
            readCode(dxf, code);
        }
        if (code == "20") {
            read_list(dxf, {real(y)});
            readCode(dxf, code);
            // After the last vertex the reader stops just past the code line that follows its y.
            if (i + 1 < ring.count) {
                while (code != "10") {
                    skipLine(dxf);
                    readCode(dxf, code);
                }
            }
        }
        ring.x.push_back(x);
        ring.y.push_back(y);
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        if (i == 0) {
            ring.xmin = ring.xmax = fx;
            ring.ymin = ring.ymax = fy;
        } else {
            if (fx > ring.xmax) ring.xmax = fx;
            if (fx < ring.xmin) ring.xmin = fx;
            if (fy > ring.ymax) ring.ymax = fy;
            if (fy < ring.ymin) ring.ymin = fy;
        }
    }
    // The closing entry repeats the first vertex (0, 0 for an empty ring).
    ring.x.push_back(ring.x.empty() ? Real(0) : ring.x.front());
    ring.y.push_back(ring.y.empty() ? Real(0) : ring.y.front());
    return RingResult::Found;
}

template <typename Real>
Samples<Real> resample_ring(const Ring<Real>& ring, float step, std::size_t capacity) {
    Samples<Real> out;
    const std::size_t n = ring.size();
    if (n == 0 || capacity == 0) return out;
    // seg[i] is the length of the segment ending at entry i, and cum[i] is the float arc length
    // from entry 0 to entry i; entry 0 of each stays 0.
    std::vector<float> seg(n, 0.0f), cum(n, 0.0f);
    for (std::size_t i = 1; i < n; ++i) {
        const Real dx = ring.x[i] - ring.x[i - 1];
        const Real dy = ring.y[i] - ring.y[i - 1];
        seg[i] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        cum[i] = cum[i - 1] + seg[i];
    }
    // An overflowed sum or a NaN coordinate makes the total non-finite, which would leave the
    // search below meaningless.
    if (!std::isfinite(cum[n - 1]))
        throw std::range_error("boundary ring too long to resample");

    float s = 0.0f;
    std::size_t i = 1;  // smallest entry with s <= cum[i]; never moves back
    for (std::size_t k = 0; k < capacity; ++k) {
        if (k > 0) {
            const float next = s + step;
            // Sampling ends when float addition no longer moves s, as with a step that is 0,
            // negative, NaN or too small for s.
            if (!(next > s)) break;  // the arc position no longer advances
            s = next;
        }
        while (i < n && !(s <= cum[i])) ++i;
        // Past the ring length sampling ends, so the last sample lies less than one step before
        // the closing vertex.
        if (i >= n) break;
        // Example: the ring (0,0), (10,0), (10,10) has cum 0, 10, 20, 34.14. At s = 12, i moves to
        // 2 and t = 2, giving the sample (10, 2).
        const float t = s - cum[i - 1];
        double qx, qy;
        if (seg[i] == 0.0f) {
            qx = ring.x[i - 1];
            qy = ring.y[i - 1];
        } else {
            const double x0 = ring.x[i - 1], y0 = ring.y[i - 1];
            qx = (static_cast<double>(ring.x[i]) - x0) / seg[i] * t + x0;
            qy = (static_cast<double>(ring.y[i]) - y0) / seg[i] * t + y0;
        }
        out.x.push_back(static_cast<Real>(qx));
        out.y.push_back(static_cast<Real>(qy));
    }
    return out;
}

template RingResult read_ring_vertices<float>(RecordFile&, const DxfBuild&, Ring<float>&);
template RingResult read_ring_vertices<double>(RecordFile&, const DxfBuild&, Ring<double>&);
template Samples<float> resample_ring<float>(const Ring<float>&, float, std::size_t);
template Samples<double> resample_ring<double>(const Ring<double>&, float, std::size_t);

}  // namespace rcp
