// The anti-aliasing scan converter: polygons in, packed scanlines of
// coverage bytes out. Vertices are clipped to the clip box in double
// precision and only then converted to 24.8 fixed point; cells accumulate
// cover and area in 64 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct Gf_Cell {
    int x, y;
    int64_t cover;  // signed sum of vertical extents, in subpixels
    int64_t area;   // signed sum of (entry + exit x fraction) * vertical extent
};

// One row of coverage: spans of individual cover bytes (len > 0) or solid
// runs sharing one cover byte (len < 0).
class Gf_Scanline {
public:
    struct Span {
        int x;
        int len;
        const unsigned char* covers;
    };

    void reset(int minX, int maxX);
    void resetSpans();
    void addCell(int x, unsigned cover);
    void addSpan(int x, int len, unsigned cover);
    void finalize(int y) { y_ = y; }

    int y() const { return y_; }
    size_t numSpans() const { return spans_.size(); }
    const Span* begin() const { return spans_.data(); }
    const Span* end() const { return spans_.data() + spans_.size(); }

private:
    int lastX_ = 0x7FFFFFF0;
    int y_ = 0;
    std::vector<unsigned char> covers_;
    size_t coverPos_ = 0;
    std::vector<Span> spans_;
};

class Gf_Rasterizer {
public:
    static constexpr int kSubpixelShift = 8;
    static constexpr int kCellBlockSize = 4096;
    static constexpr int kMaxBlocks = 1024;  // 4,194,304 cells; further cells are dropped
    // Clip boxes are limited to this many pixels from their origin, which
    // keeps subpixel coordinates and their differences inside an int.
    static constexpr int kMaxExtent = 1 << 22;

    Gf_Rasterizer();

    // Drops the cells and the path state; the clip box and the fill rule stay.
    void reset();
    // Back to the state of a new rasterizer, keeping its storage.
    void clear();
    // Frees storage beyond what a typical path needs, for a rasterizer kept
    // between paths.
    void trim();
    void setClipBox(double x1, double y1, double x2, double y2);
    void setEvenOdd(bool evenOdd) { evenOdd_ = evenOdd; }
    // Commands: 1 move to, 2..14 line to, end of polygon (with 0x40 to close).
    // Non-finite points are ignored.
    void addVertex(double x, double y, int cmd);

    // Sorts the cells once; false when there is nothing to sweep.
    bool rewindScanlines();
    // The next row with coverage; false after the last one.
    bool sweepScanline(Gf_Scanline& sl);

    int minX() const { return minX_; }
    int maxX() const { return maxX_; }
    int minY() const { return minY_; }
    int maxY() const { return maxY_; }
    size_t numCells() const { return numCells_; }

private:
    void closePolygon();
    void clipLineTo(double x, double y);
    void line(int x1, int y1, int x2, int y2);
    void emitPiece(int x1, int y1, int x2, int y2, int edge);
    void flushPending();
    void renderHLine(int ey, int x1, int y1, int x2, int y2);
    void setCurrentCell(int x, int y);
    void addCurrentCell();
    void sortCells();
    unsigned coverage(int64_t area) const;

    std::vector<std::unique_ptr<Gf_Cell[]>> blocks_;
    size_t numCells_ = 0;
    std::unique_ptr<Gf_Cell*[]> sortedCells_;  // numCells_ entries, not zeroed
    size_t sortedCapacity_ = 0;               // entries of sortedCells_ and byX_
    struct RowInfo {
        unsigned start, count;
    };
    std::vector<RowInfo> sortedRows_;
    Gf_Cell cur_;
    int minX_, minY_, maxX_, maxY_;
    bool sorted_ = false;
    double clipX1_ = 0, clipY1_ = 0, clipX2_ = 0, clipY2_ = 0;
    bool clipping_ = false;
    double lastX_ = 0, lastY_ = 0;  // last point, device pixels
    bool evenOdd_ = false;
    double startX_ = 0, startY_ = 0;
    int status_ = 0;  // 0 initial, 1 move to, 2 line to, 3 closed
    // Consecutive pieces on one vertical edge of the clip box are joined
    // before they are rendered, so geometry far outside costs no rows.
    int pendEdge_ = 0;  // 0 none, 1 left, 2 right
    int pendX_ = 0, pendY1_ = 0, pendY2_ = 0;
    std::unique_ptr<Gf_Cell*[]> byX_;
    // Where the last cell of each hashed (x, y) was stored: repeated cells
    // (coincident edges) add into it instead of taking new storage.
    // Entries of an earlier generation are empty, so a reset costs nothing
    // however large the table.
    struct Recent {
        int x, y;
        uint32_t index;
        uint32_t generation;
    };
    std::vector<Recent> recent_;
    uint32_t generation_ = 0;
    std::vector<unsigned> xCount_;
    int scanY_ = 0;
};
