/*
 * Loads a tiling pattern from its dictionary and keeps its drawing as a display list in cell. The
 * paint type, the cell box, the steps between copies and the pattern matrix are read first, and
 * the box, each step and the matrix are each refused with a syntax error when not finite. A
 * missing /Resources is refused as well. The pattern's content stream is then run through a new
 * content interpreter, and its display list becomes the cell. load can be called again because it
 * first drops any cell it kept before, and deviceBounds maps the loaded box through the pattern
 * matrix and a given transform.
 */
#include "resources/pattern/pattern.h"

#include <cmath>
#include <memory>

#include "base/log.h"
#include "content/interpreter.h"
#include "file/file.h"
#include "file/parse.h"

namespace {

const char* const kFunction = "Pdf_Pattern::load";
const char* const kSource = "src\\resources\\pattern";

bool finiteRect(const Gf_Rect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

bool finiteMatrix(const Gf_Matrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

// Reads /XStep or /YStep. A negative step spaces the copies as its absolute
// value does; 0, or no step at all, leaves the lattice to the cell box.
// False for a value that is not finite.
bool readStep(Pdf_File* file, const Gf_DictR& dict, const char* key, double& step, bool& present)
{
    present = false;
    // An absent key succeeds and leaves step untouched.
    if (!dict.hasItem(key)) return true;
    double v = dict.getResolved(file, key).toReal();
    GF_TRACE("%s %g\n", key[0] == 'X' ? "xstep" : "ystep", v);
    if (!std::isfinite(v)) return false;
    step = std::fabs(v);
    present = step > 0;
    return true;
}

}  // namespace

Pdf_Pattern::Pdf_Pattern() : Pdf_Resource(Pdf_ResourceKind::Pattern) {}

Pdf_Pattern::~Pdf_Pattern()
{
    gf_DropDisplayList(cell);
}

Gf_Error* Pdf_Pattern::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference, const std::string&)
{
    gf_DropDisplayList(cell);
    cell = nullptr;
    Gf_DictR dict = file->resolve(reference).asDict();
    if (gf_LogVerboseEnabled(2)) GF_TRACE("load pattern %d %d {\n", reference.getNum(), reference.getGen());

    // A PaintType of 2 sets mask to 1. Any other value, or none, gives 0.
    mask = dict.getItem("PaintType").toInt() == 2 ? 1 : 0;
    GF_TRACE("mask %d\n", int(mask));

    bbox = pdf_ToRect(dict.getResolved(file, "BBox").asArray());
    GF_TRACE("bbox [%g %g %g %g]\n", bbox.x0, bbox.y0, bbox.x1, bbox.y1);
    if (!finiteRect(bbox)) return gf_Throw0(kFunction, kSource, __LINE__, "Syntax Error: Pattern geometry is not finite");

    double stepX = 0, stepY = 0;
    bool hasX = false, hasY = false;
    if (!readStep(file, dict, "XStep", stepX, hasX) || !readStep(file, dict, "YStep", stepY, hasY))
        return gf_Throw0(kFunction, kSource, __LINE__, "Syntax Error: Pattern geometry is not finite");
    // A step smaller than the box trims the box to one step, so the copies do not overlap. A box
    // from 0 to 100 with XStep 40 becomes 0 to 40.
    if (hasX && bbox.x1 - bbox.x0 > stepX) bbox.x1 = bbox.x0 + stepX;
    if (hasY && bbox.y1 - bbox.y0 > stepY) bbox.y1 = bbox.y0 + stepY;
    // With no step, or a step of 0, the spacing is the box's own width or height.
    xStep = hasX ? stepX : bbox.x1 - bbox.x0;
    yStep = hasY ? stepY : bbox.y1 - bbox.y0;

    // Without /Matrix the matrix keeps its current value.
    if (dict.hasItem("Matrix")) matrix = pdf_ToMatrix(dict.getResolved(file, "Matrix").asArray());
    GF_TRACE("matrix [%g %g %g %g %g %g]\n", matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
    if (!finiteMatrix(matrix))
        return gf_Throw0(kFunction, kSource, __LINE__, "Syntax Error: Pattern geometry is not finite");

    if (!dict.hasItem("Resources"))
        return gf_Throw0(kFunction, kSource, __LINE__, "Syntax Error: Pattern missing Resources");
    Gf_DictR resources = dict.getResolved(file, "Resources").asDict();

    GF_TRACE("content stream\n");
    std::unique_ptr<Pdf_CSInterpreter> interpreter(pdf_NewCSInterpreter());
    if (!interpreter) return gf_Throw0(kFunction, kSource, __LINE__, "content interpreter is not available");
    Gf_Error* err = interpreter->runStream(file, manager, resources, reference, false);
    // On an interpreter error, cell stays null, since it was cleared at the start of load.
    if (err) return err;
    // cell holds the list through gf_KeepDisplayList. The destructor and the next load release it
    // with gf_DropDisplayList.
    cell = gf_KeepDisplayList(interpreter->displayList());
    GF_TRACE("}\n");
    return nullptr;
}

Gf_Rect Pdf_Pattern::deviceBounds(const Gf_Matrix& ctm) const
{
    // The pattern matrix is applied before ctm. A result with any edge that is not finite gives
    // the empty rect.
    Gf_Rect r = matrix.concat(ctm).transformRect(bbox);
    return finiteRect(r) ? r : gf_EmptyRect;
}
