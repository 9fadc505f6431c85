// Test drawings in the AutoCAD 2007 DXF text format.
#include "receptor/dxf_fixture.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace dxf {

// "%3d" right-justifies the code in three columns ("  0", " 10", "330"). Every pair becomes two
// lines, code then value, and a 16-byte buffer holds any int.
Groups& Groups::add(int code, std::string_view value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3d", code);
    lines_.emplace_back(buf);
    lines_.emplace_back(value);
    return *this;
}

// Integers are written in plain decimal.
Groups& Groups::add(int code, int value) { return add(code, std::to_string(value)); }

// Reals go through realText, so 100 is written as "100.0".
Groups& Groups::add(int code, double value) { return add(code, realText(value)); }

// Adds a line with no group code, letting tests break the code/value pairing on purpose.
Groups& Groups::raw(std::string_view line) {
    lines_.emplace_back(line);
    return *this;
}

// Copies the other run's lines onto the end. str() uses this to splice entities into the ENTITIES
// section.
Groups& Groups::append(const Groups& other) {
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
    return *this;
}

// std::to_chars with the fixed format and no precision gives the shortest text that reads back to
// the same double, never in exponent form. For example, 0.0001 stays "0.0001" and 100 gains ".0".
// The 400-byte buffer covers the longest fixed-format double.
std::string realText(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Each call takes the next handle from d, so handles follow the order of calls. The owner is
// always the model space block record. A colour of 256 leaves out group 62.
Groups entityStart(Drawing& d, std::string_view type, std::string_view layer, int color) {
    Groups g;
    g.add(0, type).add(5, d.nextHandle()).add(330, d.modelSpaceHandle()).add(100, "AcDbEntity");
    g.add(8, layer);
    if (color != 256) g.add(62, color);
    return g;
}

// Groups are written in the order 90, 70, 43 and 38, then each vertex's 10/20 followed by its
// optional 40, 41 and 42. An explicit count or flag overrides the derived value, and the write
// flags let a group be left out entirely to build faulty drawings.
Groups lwpolyline(Drawing& d, std::string_view layer, const std::vector<Vertex>& vertices,
                  const LwPolylineOptions& o) {
    Groups g = entityStart(d, "LWPOLYLINE", layer, o.color);
    g.add(100, "AcDbPolyline");
    if (o.writeCount) g.add(90, o.count ? *o.count : static_cast<int>(vertices.size()));
    if (o.writeFlag) g.add(70, o.flag ? *o.flag : (o.closed ? 1 : 0));
    // Group 43 is always written, even when the width is 0.0.
    g.add(43, o.constantWidth);
    if (o.elevation) g.add(38, *o.elevation);
    for (const Vertex& v : vertices) {
        g.add(10, v.x).add(20, v.y);
        if (v.startWidth) g.add(40, *v.startWidth);
        if (v.endWidth) g.add(41, *v.endWidth);
        // A bulge of zero is left out, so a straight segment carries no 42 group.
        if (v.bulge != 0) g.add(42, v.bulge);
    }
    return g;
}

// Both endpoints get an explicit z of 0.0 (groups 30 and 31).
Groups line(Drawing& d, std::string_view layer, double x1, double y1, double x2, double y2) {
    Groups g = entityStart(d, "LINE", layer);
    g.add(100, "AcDbLine").add(10, x1).add(20, y1).add(30, 0.0).add(11, x2).add(21, y2).add(31, 0.0);
    return g;
}

Groups text(Drawing& d, std::string_view layer, double x, double y, double height,
            std::string_view value) {
    Groups g = entityStart(d, "TEXT", layer);
    g.add(100, "AcDbText").add(10, x).add(20, y).add(30, 0.0).add(40, height).add(1, value);
    g.add(100, "AcDbText");
    return g;
}

// Layer "0" always exists, with colour 7 and the fixed handle "10", which is not taken from the
// handle counter.
Drawing::Drawing() { layers_.push_back({"0", 7, "10"}); }

// Layer handles share the counter with entity handles, so the order of addLayer and entity calls
// fixes every handle.
void Drawing::addLayer(std::string_view name, int color) {
    layers_.push_back({std::string(name), color, nextHandle()});
}

// The handle is written as uppercase hex and the counter is then advanced. It starts at 0x100,
// above every fixed handle used in str().
std::string Drawing::nextHandle() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", handle_++);
    return buf;
}

namespace {

// Writes a symbol table header owned by "0". Group 70 carries the record count the caller states.
void table(Groups& g, std::string_view name, std::string_view handle, int count) {
    g.add(0, "TABLE").add(2, name).add(5, handle).add(330, "0").add(100, "AcDbSymbolTable").add(70, count);
}

}  // namespace

// Builds the whole text on each call without changing the drawing. The fixed handles
// cross-reference one another: block records 1F and 1B point to layouts 22 and 1E, the layouts
// point back through group 330, and entities are owned by 1F.
std::string Drawing::str() const {
    Groups g;
    // HEADER
    g.add(0, "SECTION").add(2, "HEADER");
    g.add(9, "$ACADVER").add(1, version);
    g.add(9, "$ACADMAINTVER").add(70, 25);
    g.add(9, "$DWGCODEPAGE").add(3, "ANSI_949");
    g.add(9, "$INSBASE").add(10, 0.0).add(20, 0.0).add(30, 0.0);
    g.add(9, "$EXTMIN").add(10, 0.0).add(20, 0.0).add(30, 0.0);
    g.add(9, "$EXTMAX").add(10, 420.0).add(20, 297.0).add(30, 0.0);
    g.add(9, "$LIMMIN").add(10, 0.0).add(20, 0.0);
    g.add(9, "$LIMMAX").add(10, 420.0).add(20, 297.0);
    g.add(9, "$ORTHOMODE").add(70, 0);
    g.add(9, "$LTSCALE").add(40, 1.0);
    g.add(9, "$TEXTSTYLE").add(7, "Standard");
    g.add(9, "$CLAYER").add(8, currentLayer);
    g.add(9, "$CELTYPE").add(6, "ByLayer");
    g.add(9, "$MEASUREMENT").add(70, 1);
    g.add(9, "$INSUNITS").add(70, 6);
    g.add(9, "$HANDSEED").add(5, "FFFF");
    g.add(0, "ENDSEC");

    // CLASSES
    g.add(0, "SECTION").add(2, "CLASSES");
    g.add(0, "CLASS").add(1, "ACDBDICTIONARYWDFLT").add(2, "AcDbDictionaryWithDefault")
        .add(3, "ObjectDBX Classes").add(90, 0).add(91, 1).add(280, 0).add(281, 0);
    g.add(0, "CLASS").add(1, "ACDBPLACEHOLDER").add(2, "AcDbPlaceHolder")
        .add(3, "ObjectDBX Classes").add(90, 0).add(91, 1).add(280, 0).add(281, 0);
    g.add(0, "CLASS").add(1, "LAYOUT").add(2, "AcDbLayout")
        .add(3, "ObjectDBX Classes").add(90, 0).add(91, 2).add(280, 0).add(281, 0);
    g.add(0, "ENDSEC");

    // TABLES
    g.add(0, "SECTION").add(2, "TABLES");
    table(g, "VPORT", "8", 1);
    g.add(0, "VPORT").add(5, "29").add(330, "8").add(100, "AcDbSymbolTableRecord")
        .add(100, "AcDbViewportTableRecord").add(2, "*Active").add(70, 0)
        .add(10, 0.0).add(20, 0.0).add(11, 1.0).add(21, 1.0).add(12, 210.0).add(22, 148.5)
        .add(40, 297.0).add(41, 1.92);
    g.add(0, "ENDTAB");
    table(g, "LTYPE", "5", 3);
    // The handle is chosen by the third character: "ByBlock" gives 14, "ByLayer" gives 15 and
    // "Continuous" gives 16. Only Continuous gets the "Solid line" description.
    for (const char* lt : {"ByBlock", "ByLayer", "Continuous"}) {
        g.add(0, "LTYPE").add(5, lt[2] == 'B' ? "14" : lt[2] == 'L' ? "15" : "16").add(330, "5")
            .add(100, "AcDbSymbolTableRecord").add(100, "AcDbLinetypeTableRecord").add(2, lt)
            .add(70, 0).add(3, lt[0] == 'C' ? "Solid line" : "").add(72, 65).add(73, 0).add(40, 0.0);
    }
    g.add(0, "ENDTAB");
    // The count includes layer "0", which the constructor adds.
    table(g, "LAYER", "2", static_cast<int>(layers_.size()));
    for (const Layer& l : layers_) {
        g.add(0, "LAYER").add(5, l.handle).add(330, "2").add(100, "AcDbSymbolTableRecord")
            .add(100, "AcDbLayerTableRecord").add(2, l.name).add(70, 0).add(62, l.color)
            .add(6, "Continuous").add(370, -3).add(390, "F");
    }
    g.add(0, "ENDTAB");
    table(g, "STYLE", "3", 1);
    g.add(0, "STYLE").add(5, "11").add(330, "3").add(100, "AcDbSymbolTableRecord")
        .add(100, "AcDbTextStyleTableRecord").add(2, "Standard").add(70, 0).add(40, 0.0)
        .add(41, 1.0).add(50, 0.0).add(71, 0).add(42, 2.5).add(3, "txt").add(4, "");
    g.add(0, "ENDTAB");
    table(g, "VIEW", "6", 0);
    g.add(0, "ENDTAB");
    table(g, "UCS", "7", 0);
    g.add(0, "ENDTAB");
    table(g, "APPID", "9", 1);
    g.add(0, "APPID").add(5, "12").add(330, "9").add(100, "AcDbSymbolTableRecord")
        .add(100, "AcDbRegAppTableRecord").add(2, "ACAD").add(70, 0);
    g.add(0, "ENDTAB");
    // Written by hand rather than with table(), because this header has an extra subclass marker
    // and group 71. Its record also uses group 105 for its handle.
    g.add(0, "TABLE").add(2, "DIMSTYLE").add(5, "A").add(330, "0").add(100, "AcDbSymbolTable")
        .add(70, 1).add(100, "AcDbDimStyleTable").add(71, 0);
    g.add(0, "DIMSTYLE").add(105, "27").add(330, "A").add(100, "AcDbSymbolTableRecord")
        .add(100, "AcDbDimStyleTableRecord").add(2, "Standard").add(70, 0).add(40, 1.0)
        .add(41, 2.5).add(140, 2.5).add(340, "11");
    g.add(0, "ENDTAB");
    table(g, "BLOCK_RECORD", "1", 2);
    // Uses the same handle that entityStart writes as each entity's owner.
    g.add(0, "BLOCK_RECORD").add(5, modelSpaceHandle()).add(330, "1").add(100, "AcDbSymbolTableRecord")
        .add(100, "AcDbBlockTableRecord").add(2, "*Model_Space").add(340, "22");
    g.add(0, "BLOCK_RECORD").add(5, "1B").add(330, "1").add(100, "AcDbSymbolTableRecord")
        .add(100, "AcDbBlockTableRecord").add(2, "*Paper_Space").add(340, "1E");
    g.add(0, "ENDTAB");
    g.add(0, "ENDSEC");

    // BLOCKS
    g.add(0, "SECTION").add(2, "BLOCKS");
    struct Block { const char* name; const char* record; const char* begin; const char* end; };
    // Each block gets a BLOCK/ENDBLK pair whose group 330 names its block record.
    for (const Block& b : {Block{"*Model_Space", "1F", "20", "21"}, Block{"*Paper_Space", "1B", "1C", "1D"}}) {
        g.add(0, "BLOCK").add(5, b.begin).add(330, b.record).add(100, "AcDbEntity").add(8, "0")
            .add(100, "AcDbBlockBegin").add(2, b.name).add(70, 0).add(10, 0.0).add(20, 0.0)
            .add(30, 0.0).add(3, b.name).add(1, "");
        g.add(0, "ENDBLK").add(5, b.end).add(330, b.record).add(100, "AcDbEntity").add(8, "0")
            .add(100, "AcDbBlockEnd");
    }
    g.add(0, "ENDSEC");

    // ENTITIES
    g.add(0, "SECTION").add(2, "ENTITIES");
    // Entities come out in the order addEntity received them.
    for (const Groups& e : entities_) g.append(e);
    g.add(0, "ENDSEC");

    // OBJECTS
    g.add(0, "SECTION").add(2, "OBJECTS");
    // The root dictionary C names the group dictionary D and the layout dictionary 1A, and both
    // name C as their owner.
    g.add(0, "DICTIONARY").add(5, "C").add(330, "0").add(100, "AcDbDictionary").add(281, 1)
        .add(3, "ACAD_GROUP").add(350, "D").add(3, "ACAD_LAYOUT").add(350, "1A");
    g.add(0, "DICTIONARY").add(5, "D").add(102, "{ACAD_REACTORS").add(330, "C").add(102, "}")
        .add(330, "C").add(100, "AcDbDictionary").add(281, 1);
    g.add(0, "DICTIONARY").add(5, "1A").add(102, "{ACAD_REACTORS").add(330, "C").add(102, "}")
        .add(330, "C").add(100, "AcDbDictionary").add(281, 1)
        .add(3, "Layout1").add(350, "1E").add(3, "Model").add(350, "22");
    struct Lay { const char* handle; const char* name; int flag; int order; const char* block; };
    for (const Lay& l : {Lay{"1E", "Layout1", 1, 1, "1B"}, Lay{"22", "Model", 1, 0, "1F"}}) {
        g.add(0, "LAYOUT").add(5, l.handle).add(102, "{ACAD_REACTORS").add(330, "1A").add(102, "}")
            .add(330, "1A").add(100, "AcDbPlotSettings").add(1, "").add(2, "none_device")
            .add(4, "").add(6, "").add(40, 0.0).add(41, 0.0).add(42, 0.0).add(43, 0.0)
            .add(44, 0.0).add(45, 0.0).add(46, 0.0).add(47, 0.0).add(48, 0.0).add(49, 0.0)
            .add(140, 0.0).add(141, 0.0).add(142, 1.0).add(143, 1.0).add(70, 688).add(72, 0)
            .add(73, 0).add(74, 5).add(7, "").add(75, 16).add(147, 1.0).add(148, 0.0).add(149, 0.0)
            .add(100, "AcDbLayout").add(1, l.name).add(70, l.flag).add(71, l.order)
            .add(10, 0.0).add(20, 0.0).add(11, 420.0).add(21, 297.0)
            .add(12, 0.0).add(22, 0.0).add(32, 0.0).add(14, 0.0).add(24, 0.0).add(34, 0.0)
            .add(15, 0.0).add(25, 0.0).add(35, 0.0).add(146, 0.0).add(13, 0.0).add(23, 0.0)
            .add(33, 0.0).add(16, 1.0).add(26, 0.0).add(36, 0.0).add(17, 0.0).add(27, 1.0)
            .add(37, 0.0).add(76, 0).add(330, l.block);
    }
    g.add(0, "ENDSEC");
    // With withEof false the file ends at the last ENDSEC.
    if (withEof) g.add(0, "EOF");

    std::string out;
    // Every line, the last one included, is followed by the line end.
    const char* eol = crlf ? "\r\n" : "\n";
    for (const std::string& l : g.lines()) {
        out += l;
        out += eol;
    }
    return out;
}

void Drawing::writeFile(const std::string& path) const {
    // Binary mode writes CR LF unchanged. The second check catches a write that fails after the
    // open succeeded.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    const std::string s = str();
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace dxf
