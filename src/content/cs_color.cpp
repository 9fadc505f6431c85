// Colour operators: device colours, colour spaces, components, patterns and
// shading patterns. Every write stays within the material's components.
#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/colour/colorspace_param.h"

namespace {

// Clamps to 0..1, so 1.5 gives 1 and -0.2 gives 0.
double clamp01(double v)
{
    if (!(v > 0)) return 0;  // NaN too
    return v > 1 ? 1 : v;
}

// Limited to 0..PDF_MAX_COLOR_COMPONENTS, so the loops over components never pass the material's
// arrays; a null space gives 0.
int componentsOf(const Pdf_ColorSpaceR& space)
{
    if (!space) return 0;
    return std::min(std::max(space.get()->componentCount, 0), PDF_MAX_COLOR_COMPONENTS);
}

bool spaceNamed(const Pdf_ColorSpaceR& space, const char* name)
{
    return space && std::strcmp(space.get()->name, name) == 0;
}

}  // namespace

// Returns false for an operator that is not a colour operator, and true once one has been run.
bool Pdf_ContentInterpreter::runColorOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                              int op)
{
    switch (op) {
    case OP("CS"): runSetColorSpace(file, manager, resources, false); break;
    case OP("cs"): runSetColorSpace(file, manager, resources, true); break;
    case OP("SC"): case OP("SCN"): runSetColor(file, manager, resources, false); break;
    case OP("sc"): case OP("scn"): runSetColor(file, manager, resources, true); break;
    case OP("G"): case OP("g"): case OP("RG"): case OP("rg"): case OP("K"): case OP("k"): {
        // The lowercase forms set the fill colour and the uppercase forms the stroke colour.
        bool fill = op == OP("g") || op == OP("rg") || op == OP("k");
        bool gray = op == OP("G") || op == OP("g");
        bool rgb = op == OP("RG") || op == OP("rg");
        int n = gray ? 1 : rgb ? 3 : 4;
        double v[4];
        // Device values are clamped here, unlike the values that sc and scn set.
        for (int i = 0; i < n; ++i) v[i] = clamp01(operands_[i]);
        // The empty name clears colorSpaceName; setColorSpace resets the components before
        // setColor writes the new ones.
        setColorSpace(fill, gray ? Pdf_ColorSpace::deviceGray : rgb ? Pdf_ColorSpace::deviceRgb
                                                                     : Pdf_ColorSpace::deviceCmyk,
                      std::string());
        setColor(fill, v);
        break;
    }
    default: return false;
    }
    return true;
}

void Pdf_ContentInterpreter::runSetColorSpace(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                              bool isFill)
{
    // The Pattern space keeps the previous colorSpace, gets no pattern and clears both the pattern
    // name and the kept operands.
    if (name_ == "Pattern") {
        setPattern(isFill, Pdf_PatternR(), nullptr);
        Pdf_Material& m = isFill ? state().fillColor : state().strokeColor;
        m.colorSpaceName = name_;
        m.patternName.clear();
        m.operandCount = 0;
        return;
    }
    // Device names are looked up first; any other name is searched for in the /ColorSpace
    // resources.
    Pdf_ColorSpaceR space = Pdf_ColorSpace::getDeviceColorSpace(name_);
    if (!space) {
        try {
            Gf_DictR spaces = file->resolve(resources.getItem("ColorSpace")).asDict();
            Gf_ObjectR entry = spaces ? spaces.getItem(name_) : Gf_ObjectR();
            if (entry && manager) space = manager->takeColorSpace(file, entry);
        } catch (const PdfException&) {
            space = Pdf_ColorSpaceR();
        }
    }
    if (!space) throw PdfException("Syntax Error: Missing colorspace resource");
    setColorSpace(isFill, space, name_);
}

void Pdf_ContentInterpreter::runSetColor(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                         bool isFill)
{
    Pdf_Material& m = isFill ? state().fillColor : state().strokeColor;
    // A name operand makes the material a pattern, so the mask and shade errors below are only
    // reached when there is no name.
    if (!name_.empty()) m.kind = Pdf_Material::MaterialPattern;
    if (m.kind != Pdf_Material::MaterialMask && m.kind != Pdf_Material::MaterialShade) {
        // Kept as given, for writers that put the colour back into content.
        m.operandCount = std::min(std::max(count_, 0), PDF_MAX_COLOR_COMPONENTS);
        for (int i = 0; i < m.operandCount; ++i) m.operands[i] = operands_[i];
    }
    switch (m.kind) {
    case Pdf_Material::MaterialMask: throw PdfException("Syntax Error: cannot set color in mask objects");
    case Pdf_Material::MaterialColor:
    case Pdf_Material::MaterialLab:
        // Plain and Lab colours need exactly as many operands as the space has components.
        if (!m.colorSpace || count_ != m.colorSpace.get()->componentCount)
            throw PdfException("Syntax Error: in content stream: sc/scn/SC/SCN");
        setColor(isFill, operands_);
        break;
    // Only the first operand is used for an indexed colour.
    case Pdf_Material::MaterialIndexed: setColor(isFill, operands_); break;
    case Pdf_Material::MaterialPattern: {
        Gf_DictR patterns = file->resolve(resources.getItem("Pattern")).asDict();
        Gf_ObjectR entry = patterns ? patterns.getItem(name_) : Gf_ObjectR();
        if (!entry) throw PdfException("Syntax Error: Missing pattern resource");
        m.patternName = name_;
        Gf_DictR dict = file->resolve(entry).asDict();
        // A pattern with /Shading turns the material into a shade, and later unnamed sc or scn
        // calls then throw; a shade that cannot be loaded only gives a warning.
        if (dict && dict.hasItem("Shading")) {
            Pdf_ShadeR shade = manager ? manager->takeShade(file, entry, std::string()) : Pdf_ShadeR();
            if (!shade) {
                limitedWarning("Missing shade resource");
                break;
            }
            m.kind = Pdf_Material::MaterialShade;
            m.shade = shade;
            break;
        }
        // When operands are given, setColor writes them as components of the material's current
        // colour space.
        Pdf_PatternR pattern = manager ? manager->takePattern(file, entry.asRef(), std::string()) : Pdf_PatternR();
        if (!pattern) {
            limitedWarning("Missing pattern resource");
            break;
        }
        setPattern(isFill, pattern, count_ > 0 ? operands_ : nullptr);
        break;
    }
    case Pdf_Material::MaterialShade: throw PdfException("Syntax Error: cannot set color in shade objects");
    default: break;
    }
}

void Pdf_ContentInterpreter::setColorSpace(bool isFill, Pdf_ColorSpaceR space, const std::string& name)
{
    Pdf_Material& m = isFill ? state().fillColor : state().strokeColor;
    m.kind = Pdf_Material::MaterialColor;
    m.colorSpace = space;
    // Every new space starts with components 0, 0, 0 and 1.
    m.components[0] = m.components[1] = m.components[2] = 0;
    m.components[3] = 1.0;
    // The Indexed space moves to indexed, and colorSpace becomes its base space, so components are
    // counted in the base space.
    if (spaceNamed(space, "Indexed")) {
        m.kind = Pdf_Material::MaterialIndexed;
        m.indexed = space;
        m.colorSpace = space.get()->baseSpace();
    } else if (spaceNamed(space, "Lab")) {
        m.kind = Pdf_Material::MaterialLab;
    }
    m.colorSpaceName = name;
    m.operandCount = 0;
}

void Pdf_ContentInterpreter::setColor(bool isFill, const double* v)
{
    Pdf_Material& m = isFill ? state().fillColor : state().strokeColor;
    int kind = m.kind;
    // A pattern's components follow the kind of its underlying colour space.
    if (kind == Pdf_Material::MaterialPattern) {
        kind = spaceNamed(m.colorSpace, "Lab")       ? Pdf_Material::MaterialLab
               : spaceNamed(m.colorSpace, "Indexed") ? Pdf_Material::MaterialIndexed
                                                     : Pdf_Material::MaterialColor;
    }
    switch (kind) {
    case Pdf_Material::MaterialColor: {
        int n = componentsOf(m.colorSpace);
        for (int i = 0; i < n; ++i) m.components[i] = v[i];
        break;
    }
    case Pdf_Material::MaterialLab:
        // L 0..100 and a, b -100..100 are scaled to 0..1, so L 50, a 0, b -100 gives 0.5, 0.5, 0.
        m.components[0] = v[0] / 100;
        m.components[1] = (v[1] + 100) / 200;
        m.components[2] = (v[2] + 100) / 200;
        break;
    case Pdf_Material::MaterialIndexed: {
        int n = componentsOf(m.colorSpace);
        int index = 0;
        int highest = 0;
        const std::vector<unsigned char>* lookup = indexedTable(m.indexed, highest);
        // An index at or below 0, or NaN, gives 0; one at or above highest gives highest; others
        // are truncated. For example, 2.7 with highest 5 gives 2, which reads bytes 6, 7 and 8 of
        // an RGB table.
        if (v[0] > 0) index = v[0] >= highest ? highest : int(v[0]);
        for (int i = 0; i < n; ++i) {
            size_t at = size_t(n) * size_t(index) + size_t(i);
            // A table entry past the end of the lookup bytes gives 0.
            m.components[i] = lookup && at < lookup->size() ? (*lookup)[at] / 255.0 : 0.0;
        }
        break;
    }
    // Reached for mask and shade materials.
    default: throw PdfException("Syntax Error: color not compatible with material");
    }
}

void Pdf_ContentInterpreter::setPattern(bool isFill, Pdf_PatternR pattern, const double* values)
{
    Pdf_Material& m = isFill ? state().fillColor : state().strokeColor;
    m.kind = Pdf_Material::MaterialPattern;
    m.pattern = pattern;
    // Without values the pattern is set and the components stay as they were.
    if (values) setColor(isFill, values);
}

const std::vector<unsigned char>* Pdf_ContentInterpreter::indexedTable(const Pdf_ColorSpaceR& indexed, int& highest)
{
    highest = 0;
    if (!spaceNamed(indexed, "Indexed")) return nullptr;
    auto* space = static_cast<Pdf_IndexedColorSpace*>(indexed.get());
    // A negative hival becomes 0, so only entry 0 can be chosen.
    highest = std::max(space->hival, 0);
    return &space->lookup;
}
