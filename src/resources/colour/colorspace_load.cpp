// Loading colour-space objects: names and arrays become the shared device
// spaces or new ICCBased, Indexed, Separation and DeviceN spaces, whose
// parts (base and alternate spaces, tint transforms) come through the cache.
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "resources/colour/colorspace_param.h"
#include "resources/limits.h"

namespace {

// Function name passed to gf_Throw0 for each error that loadColorSpace raises itself.
const char* const kLoadFunction = "Pdf_ColorSpace::loadColorSpace";

// Loads a new space of class T with its load operation; out receives it only
// when the load succeeds.
template <class T, class... Args>
Gf_Error* loadNew(Pdf_ColorSpaceR& out, Args&&... args)
{
    // The new space is wrapped in a reference before load runs. out is assigned only after load
    // returns no error record, so a failed load leaves the caller's out as it was.
    T* space = new T();
    Pdf_ColorSpaceR held(space);
    Gf_Error* err = space->load(std::forward<Args>(args)...);
    if (err) return err;
    out = held;
    return nullptr;
}

}  // namespace

// A name goes through getDeviceColorSpace; an array is dispatched on its first name. The Cal
// spaces and Lab map to the shared instances and ignore their parameter dictionaries, so [/CalRGB
// <<...>>] yields deviceRgb. The ICCBased, Indexed, Separation and DeviceN kinds create new
// spaces.
Gf_Error* Pdf_ColorSpace::loadColorSpace(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object,
                                         Pdf_ColorSpaceR& out)
{
    if (file) {
        Gf_Error* err = file->resolveInPlace(object);
        if (err) return err;
    }
    // An empty object, whether given that way or after resolving, is a syntax error rather than a
    // null space.
    if (object.isEmpty()) return gf_Throw0(kLoadFunction, __FILE__, __LINE__, "Syntax Error: could not parse color space");

    // A bare name accepts only the names getDeviceColorSpace knows, such as /DeviceRGB or /Pattern
    // (the Lab instance); any other name fails with the name in the message.
    if (Gf_NameR name = object.asName()) {
        out = getDeviceColorSpace(name.toName());
        if (!out) return gf_Throw0(kLoadFunction, __FILE__, __LINE__, "unknown colorspace: %s", name.toName());
        return nullptr;
    }

    Gf_ArrayR array = object.asArray();
    // A non-array, or an array whose first item is not a name, fails here before any kind is
    // compared.
    Gf_NameR first = array ? array.getItem(0).asName() : Gf_NameR();
    if (!first) return gf_Throw0(kLoadFunction, __FILE__, __LINE__, "Syntax Error: could not parse color space");

    const std::string kind = first.toName();
    if (kind == "CalCMYK") {
        out = deviceCmyk;
    } else if (kind == "CalGray") {
        out = deviceGray;
    } else if (kind == "CalRGB") {
        out = deviceRgb;
    } else if (kind == "Lab") {
        out = deviceLab;
    } else if (kind == "ICCBased") {
        // The second item is passed as a reference. An inline dictionary is not a reference, so
        // ICCBased load finds no /N and fails.
        return loadNew<Pdf_ICCBasedColorSpace>(out, file, array.getItem(1).asRef());
    } else if (kind == "Indexed" || kind == "I") {
        return loadNew<Pdf_IndexedColorSpace>(out, file, manager, array);
    } else if (kind == "Separation") {
        return loadNew<Pdf_SeperationColorSpace>(out, file, manager, array);
    } else if (kind == "DeviceN") {
        return loadNew<Pdf_DeviceNColorSpace>(out, file, manager, array);
    } else if (kind == "Pattern") {
        Gf_ObjectR base = array.getItem(1);
        // [/Pattern] with no underlying space yields the shared Lab instance, as the bare name
        // does.
        if (base.isEmpty()) {
            out = deviceLab;
        } else {
            // The underlying space is read in place, not taken: the loading
            // set still sees it, so a pattern space that is its own base fails.
            if (manager) {
                Pdf_ResourceManager::LoadScope scope(manager, base);
                // The nested call's error record is not returned. Without a manager, or when the
                // scope does not open, nothing is loaded and the check below decides.
                if (scope.ok()) loadColorSpace(file, manager, base, out);
            }
            if (!out) return gf_Throw0(kLoadFunction, __FILE__, __LINE__, "Failed to load colorspace.");
        }
    } else if (kind == "DeviceGray" || kind == "G") {
        out = deviceGray;
    } else if (kind == "DeviceRGB" || kind == "RGB") {
        out = deviceRgb;
    } else if (kind == "DeviceCMYK" || kind == "CMYK") {
        out = deviceCmyk;
    } else {
        return gf_Throw0(kLoadFunction, __FILE__, __LINE__, "Syntax Error: unknown colorspace %s", kind.c_str());
    }
    return nullptr;
}

// /N picks the alternate device space: for example, N = 3 gives deviceRgb. The profile is read
// only when an alternate was chosen. A null file gives no dictionary and N = 0, so loadStreamData
// is never reached without a file. The count and name are set even when /N is rejected.
Gf_Error* Pdf_ICCBasedColorSpace::load(Pdf_File* file, Gf_RefR stream)
{
    GF_TRACE("load ICCBased\n");
    Gf_DictR dict = (file && !stream.isEmpty() ? file->resolve(stream) : Gf_ObjectR()).asDict();
    componentCount = dict ? dict.getItem("N").toInt() : 0;
    setName("ICCBased");
    switch (componentCount) {
    case 1: alternate = deviceGray; break;
    case 3: alternate = deviceRgb; break;
    case 4: alternate = deviceCmyk; break;
    default: break;
    }
    if (alternate) {
        profile.clear();
        file->loadStreamData(stream, profile);
    }
    GF_TRACE("}\n");
    if (componentCount != 1 && componentCount != 3 && componentCount != 4)
        return gf_Throw0("Pdf_ICCBasedColorSpace::load", __FILE__, __LINE__,
                         "Syntax Error: ICCBased must have 1, 3 or 4 components");
    return nullptr;
}

Gf_Error* Pdf_IndexedColorSpace::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array)
{
    const char* const kFunction = "Pdf_IndexedColorSpace::load";
    GF_TRACE("load Indexed {\n");
    Gf_ObjectR baseObject = array.getItem(1);
    Gf_ObjectR hivalObject = array.getItem(2);
    Gf_ObjectR lookupObject = array.getItem(3);

    if (file) {
        Gf_Error* err = file->resolveInPlace(baseObject);
        if (err) return err;
    }
    // The base comes through the manager's cache, so a shared base object is loaded once. Without
    // a manager the load fails.
    base = manager ? manager->takeColorSpace(file, baseObject) : Pdf_ColorSpaceR();
    if (!base) return gf_Throw0(kFunction, __FILE__, __LINE__, "Failed to load Color Space");
    GF_TRACE("base %s\n", base->name);
    setName("Indexed");

    // An index is one byte: a highest index outside 0..255 is clamped, so the
    // page still draws. The base has 1 to 8 components (an Indexed base
    // would multiply the count again).
    hival = hivalObject.toInt();
    // Example: a highest index of 300 becomes 255 and -4 becomes 0, each with a warning.
    if (hival < 0 || hival > 255) {
        GF_WARN("Indexed color space with highest index %d; clamped to 0..255", hival);
        hival = hival < 0 ? 0 : 255;
    }
    const int64_t baseCount = base->componentCount;
    // Example: hival 255 over an RGB base gives 256 × 3 = 768 table bytes, and componentCount
    // becomes 768. A negative budget result or one above INT32_MAX is rejected.
    const int64_t size = pdf_BudgetedSize({int64_t(hival) + 1, baseCount});
    if (baseCount < 1 || baseCount > PDF_MAX_COLOR_COMPONENTS || size < 0 || size > INT32_MAX)
        return gf_Throw0(kFunction, __FILE__, __LINE__, "Syntax Error: invalid Indexed color space");
    componentCount = int(size);

    lookup.clear();
    if (Gf_StringR text = lookupObject.asString()) {
        // A table written for a larger highest index keeps the entries used.
        if (text.getLength() >= componentCount) {
            GF_TRACE("string lookup\n");
            lookup.assign(text.getData(), text.getData() + componentCount);
        }
    } else if (Gf_RefR ref = lookupObject.asRef()) {
        GF_TRACE("stream lookup\n");
        // A stream that fails part-way still leaves a usable Indexed space. Entries beyond what
        // was read count as a short table.
        try {
            file->loadStreamData(ref, lookup);
        } catch (const std::exception&) {
            // The table keeps what was read.
        }
    }
    GF_TRACE("}\n");
    return nullptr;
}

Gf_Error* Pdf_ColorSpace::loadSeparation(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array,
                                         Pdf_ColorSpaceR& alternate, Pdf_FunctionR& tint)
{
    const char* const kFunction = "Pdf_ColorSpace::loadSeparation";
    Gf_ObjectR names = array.getItem(1);
    Gf_ObjectR alternateObject = array.getItem(2);
    Gf_ObjectR tintObject = array.getItem(3);
    GF_TRACE("load Separation {\n");
    GF_TRACE("n = %d\n", componentCount);

    if (file) {
        Gf_Error* err = file->resolveInPlace(alternateObject);
        if (err) return err;
    }
    // The alternate also comes through the cache. Its component count later sizes the tint outputs
    // and the fixed buffers in the conversions.
    alternate = manager ? manager->takeColorSpace(file, alternateObject) : Pdf_ColorSpaceR();
    if (!alternate) return gf_Throw0(kFunction, __FILE__, __LINE__, "Failed to load Color Space");
    // Tint outputs fill a colour of the alternate space: 1 to 8 components.
    if (alternate->componentCount < 1 || alternate->componentCount > PDF_MAX_COLOR_COMPONENTS)
        return gf_Throw0(kFunction, __FILE__, __LINE__, "Failed to load Color Space");

    Gf_ArrayR colorants = names.asArray();
    // A colorant name rather than an array means a single colorant: a Separation space.
    if (!colorants) {
        componentCount = 1;
    } else {
        const int count = colorants.size();
        // More colorants than the conversion buffers hold is an error, not a truncation.
        if (count > PDF_MAX_COLOR_COMPONENTS) {
            GF_WARN("DeviceN color space with %d colorants; at most %d are supported", count,
                    PDF_MAX_COLOR_COMPONENTS);
            return gf_Throw0(kFunction, __FILE__, __LINE__, "DeviceN color space has too many colorants");
        }
        componentCount = count;
        // The process colour each of the first four colorants names, kept
        // with this space (never with the alternate, which may be shared).
        for (int i = 0; i < count; ++i) {
            const std::string colorant = colorants.getItem(i).asName().toName();  // "Type Invalid" unless a name
            // Only the first four colorants get a process colour. Names other than Cyan, Magenta,
            // Yellow and Black leave their channelOrder entry unchanged.
            if (i >= 4) continue;
            if (colorant == "Cyan") channelOrder[i] = 1;
            else if (colorant == "Magenta") channelOrder[i] = 2;
            else if (colorant == "Yellow") channelOrder[i] = 3;
            else if (colorant == "Black") channelOrder[i] = 4;
        }
    }

    // The tint function is requested with componentCount inputs and the alternate's component
    // count as outputs. Example: a DeviceN of three colorants over CMYK asks for three inputs and
    // four outputs.
    tint = manager ? manager->takeFunction(file, tintObject, componentCount, alternate->componentCount)
                   : Pdf_FunctionR();
    if (!tint) return gf_Throw0(kFunction, __FILE__, __LINE__, "Function loading error");
    // The name follows the count, so a DeviceN array with one colorant is named "Separation".
    setName(componentCount == 1 ? "Separation" : "DeviceN");
    GF_TRACE("}\n");
    return nullptr;
}

Gf_Error* Pdf_SeperationColorSpace::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array)
{
    Pdf_ColorSpaceR alt;
    Pdf_FunctionR fn;
    // Results land in locals first, so alternate and tint change only when loadSeparation
    // succeeds.
    Gf_Error* err = loadSeparation(file, manager, array, alt, fn);
    if (err) return err;
    alternate = alt;
    tint = fn;
    return nullptr;
}

Gf_Error* Pdf_DeviceNColorSpace::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ArrayR array)
{
    // DeviceN shares Separation's load, which handles both the single-name and name-array forms.
    return Pdf_SeperationColorSpace::load(file, manager, array);
}
