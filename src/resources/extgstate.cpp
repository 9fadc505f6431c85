/*
 * Reads a graphics-state parameter dictionary into a Pdf_ExtGState record in one pass over its
 * entries. load first resets the has-flags and the overprint, blend and soft-mask fields, then
 * resolves each value and stores it under its key. Most keys also set a has-flag that tells the gs
 * operator which parameters to apply. Fonts and soft-mask groups are fetched through the resource
 * manager. A malformed /D, /Font or /SMask entry returns an error record, while a value of the
 * wrong type throws.
 */
#include "resources/extgstate.h"

#include <cstring>

#include "file/file.h"
#include "resources/xobject.h"

Pdf_ExtGState::Pdf_ExtGState() : Pdf_Resource(Pdf_ResourceKind::ExtGState)
{
    // A zeroed line style: the dictionary's values, not the graphics-state
    // defaults, are what a set flag applies.
    lineStyle.width = 0;
    lineStyle.miterLimit = 0;
}

namespace {

// Function name given to gf_Throw0 with every error record that load returns.
const char* const kFunction = "Pdf_ExtGState::load";

// Returns the name's index in the table below, from 1 to 15, e.g. "Screen" gives 2. The search
// starts after "Normal", so "Normal" and any name not in the table both fall through to 0.
int blendModeOf(const char* name)
{
    static const char* const names[] = {"Normal",    "Multiply",   "Screen",    "Overlay",
                                        "Darken",    "Lighten",    "ColorDodge", "ColorBurn",
                                        "HardLight", "SoftLight",  "Difference", "Exclusion",
                                        "Hue",       "Saturation", "Color",      "Luminosity"};
    for (int i = 1; i < 16; ++i) {
        if (std::strcmp(name, names[i]) == 0) return i;
    }
    return 0;
}

}  // namespace

Gf_Error* Pdf_ExtGState::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object,
                              const std::string& resourceName)
{
    // Resolves first, so an indirect reference to the dictionary also works. A non-dictionary
    // yields a null handle, which is checked only after the fields below are reset.
    Gf_DictR dict = file->resolve(object).asDict();
    name = resourceName;
    // Clears the flags so that a record loaded again does not keep the parameters of an earlier
    // dictionary.
    hasLineWidth = hasLineCap = hasLineJoin = hasMiterLimit = hasDash = false;
    hasFont = hasStrokeAlpha = hasFillAlpha = hasBlendMode = false;
    overprintStroke = overprintFill = false;
    overprintMode = 0;
    blendMode = 0;
    softMaskType = 0;
    softMask.reset();
    if (!dict) throw PdfException("Type Invalid");

    for (const auto& entry : dict.entries()) {
        const std::string& key = entry.first;
        // Values may be indirect: every entry is read resolved.
        Gf_ObjectR value = file->resolve(entry.second);
        if (key == "LW") {
            // A non-numeric /LW still sets the flag, with width 0.
            lineStyle.width = value.asNumeric() ? value.toReal() : 0;
            hasLineWidth = true;
        } else if (key == "LC") {
            lineStyle.cap = value.toInt();
            hasLineCap = true;
        } else if (key == "LJ") {
            lineStyle.join = value.toInt();
            hasLineJoin = true;
        } else if (key == "ML") {
            lineStyle.miterLimit = value.toReal();
            hasMiterLimit = true;
        } else if (key == "D") {
            Gf_ArrayR d = value.asArray();
            // /D must be [lengths phase], e.g. [[3 2] 1] gives dashes 3 and 2 with phase 1. Any
            // other shape returns an error, while a non-array first item throws.
            if (!d || d.size() != 2) return gf_Throw0(kFunction, __FILE__, __LINE__, "Syntax Error: in ExtGState/D");
            Gf_ObjectR lengthsObj = file->resolve(d.getItem(0));
            if (!lengthsObj.asArray()) throw PdfException("Type Invalid");
            Gf_ArrayR lengths = lengthsObj.asArray();
            int count = lengths.size();
            // Lengths past kMaxDashes are dropped, so the dash array never overflows.
            if (count > Pdf_StrokeState::kMaxDashes) count = Pdf_StrokeState::kMaxDashes;
            lineStyle.dashCount = static_cast<uint8_t>(count);
            for (int i = 0; i < count; ++i) {
                lineStyle.dashes[i] = static_cast<float>(file->resolve(lengths.getItem(i)).toReal());
            }
            lineStyle.dashPhase = file->resolve(d.getItem(1)).toReal();
            hasDash = true;
        } else if (key == "Font") {
            Gf_ArrayR f = value.asArray();
            if (!f || f.size() != 2)
                return gf_Throw0(kFunction, __FILE__, __LINE__, "Syntax Error: in ExtGState/Font");
            // The font must be given as an indirect reference. A direct dictionary leaves ref null
            // and returns "Missing font resource".
            Gf_RefR ref = f.getItem(0).asRef();
            Pdf_FontR taken;
            if (ref) taken = manager->takeFont(file, ref, true);
            if (!taken) return gf_Throw0(kFunction, __FILE__, __LINE__, "Syntax Error: Missing font resource");
            // The current font is replaced only after the manager has supplied the new one.
            font = taken;
            fontSize = file->resolve(f.getItem(1)).toReal();
            hasFont = true;
        } else if (key == "CA") {
            // Clamped into 0..1, e.g. 1.5 is stored as 1.
            strokeAlpha = pdf_ClampUnit(value.toReal());
            hasStrokeAlpha = true;
        } else if (key == "ca") {
            fillAlpha = pdf_ClampUnit(value.toReal());
            hasFillAlpha = true;
        } else if (key == "OP") {
            // /OP and /op have no has-flag: false stands for both "absent" and "off".
            overprintStroke = value.asBool().toBool();
        } else if (key == "op") {
            overprintFill = value.asBool().toBool();
        } else if (key == "OPM") {
            overprintMode = value.toInt();
        } else if (key == "SMask") {
            Gf_DictR sm = value.asDict();
            if (sm) {
                // /G must be an indirect reference to the group XObject. The empty name keeps it
                // out of the named resources.
                softMask = manager->takeXObject(file, sm.getItem("G").asRef(), std::string());
                if (!softMask) return gf_Throw0(kFunction, __FILE__, __LINE__, "Load xobject for SMask failed.");
                // An /S other than /Alpha or /Luminosity leaves softMaskType at its reset value 0.
                Gf_NameR s = sm.getResolved(file, "S").asName();
                if (s) {
                    if (std::strcmp(s.toName(), "Alpha") == 0) softMaskType = 2;
                    else if (std::strcmp(s.toName(), "Luminosity") == 0) softMaskType = 3;
                }
                // Only numeric items are appended, so the backdrop can hold fewer values than /BC
                // lists.
                Gf_ArrayR bc = sm.getResolved(file, "BC").asArray();
                if (bc && bc.size() > 0) {
                    for (const Gf_ObjectR& item : bc.items()) {
                        Gf_ObjectR v = file->resolve(item);
                        if (v.asNumeric()) softMaskBackdrop.push_back(v.toReal());
                    }
                }
            } else {
                // A name value drops any group: /None sets type 1, any other name leaves type 0,
                // and a non-name throws.
                softMask.reset();
                Gf_NameR n = value.asName();
                if (!n) throw PdfException("Type Invalid");
                if (std::strcmp(n.toName(), "None") == 0) softMaskType = 1;
            }
        } else if (key == "BM") {
            // The flag is set even for a non-name value, which leaves blendMode at 0.
            hasBlendMode = true;
            Gf_NameR n = value.asName();
            if (n) blendMode = blendModeOf(n.toName());
        }
        // FL, SM, SA, HT and every other key are ignored.
    }
    // Null means every entry was read without error.
    return nullptr;
}
