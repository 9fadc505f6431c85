// Writer of test drawings in the DXF text format of AutoCAD 2007 (AC1021),
// laid out as AutoCAD saves them: HEADER, CLASSES, TABLES, BLOCKS, ENTITIES
// and OBJECTS sections, group codes right-justified in three columns, CR LF
// line ends, hexadecimal handles and owner references.
//
// Typical use:
//   dxf::Drawing d;
//   d.addLayer("boundary");
//   d.addEntity(dxf::lwpolyline(d, "boundary", {{0, 0}, {100, 0}, {100, 100}}));
//   d.writeFile("boundary.dxf");
// Entities of other kinds are built with dxf::Groups and dxf::entityStart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dxf {

// A run of group code / value pairs.
class Groups {
public:
    Groups& add(int code, std::string_view value);
    Groups& add(int code, const char* value) { return add(code, std::string_view(value)); }
    Groups& add(int code, const std::string& value) { return add(code, std::string_view(value)); }
    Groups& add(int code, int value);
    Groups& add(int code, double value);  // written as AutoCAD writes reals
    // Raw lines, written as they are (for malformed drawings).
    Groups& raw(std::string_view line);
    Groups& append(const Groups& other);

    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// AutoCAD's text of a real: shortest round-trip form with at least one
// decimal ("100.0", "12.5", "0.0001").
std::string realText(double v);

struct Vertex {
    Vertex() = default;
    Vertex(double x_, double y_, double bulge_ = 0) : x(x_), y(y_), bulge(bulge_) {}
    double x = 0, y = 0;
    double bulge = 0;                    // group 42 when not 0
    std::optional<double> startWidth;    // group 40
    std::optional<double> endWidth;      // group 41
};

struct LwPolylineOptions {
    bool closed = true;                  // group 70 = 1 (0 when open)
    std::optional<int> flag;             // explicit group 70 value (e.g. 129)
    bool writeFlag = true;               // false: no group 70 at all
    bool writeCount = true;              // false: no group 90 (vertex count)
    std::optional<int> count;            // group 90 value other than the vertices'
    std::optional<double> elevation;     // group 38
    double constantWidth = 0.0;          // group 43
    int color = 256;                     // group 62 when not BYLAYER
};

class Drawing;

// Common head of an entity in model space: 0 <type>, 5 handle, 330 owner,
// 100 AcDbEntity, 8 layer (and 62 colour when not BYLAYER).
Groups entityStart(Drawing& d, std::string_view type, std::string_view layer, int color = 256);

Groups lwpolyline(Drawing& d, std::string_view layer, const std::vector<Vertex>& vertices,
                  const LwPolylineOptions& options = {});
Groups line(Drawing& d, std::string_view layer, double x1, double y1, double x2, double y2);
Groups text(Drawing& d, std::string_view layer, double x, double y, double height,
            std::string_view value);

class Drawing {
public:
    Drawing();

    std::string version = "AC1021";
    std::string currentLayer = "0";      // $CLAYER
    bool crlf = true;                    // line ends CR LF (else LF)
    bool withEof = true;                 // final "  0 / EOF"

    void addLayer(std::string_view name, int color = 7);
    void addEntity(const Groups& entity) { entities_.push_back(entity); }

    std::string nextHandle();
    std::string modelSpaceHandle() const { return "1F"; }

    std::string str() const;
    void writeFile(const std::string& path) const;

private:
    struct Layer {
        std::string name;
        int color;
        std::string handle;
    };
    std::vector<Layer> layers_;
    std::vector<Groups> entities_;
    unsigned handle_ = 0x100;
};

}  // namespace dxf
