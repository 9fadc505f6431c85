/*
 * Reads image resources. load takes an image XObject's dictionary (first filter, size, depth,
 * colour space, /ImageMask, /SMask, /Mask, /Decode) and copies its raw stream into rawData.
 * loadInline reads an inline image dictionary, accepting abbreviated keys, and decodes its samples
 * from the content stream through the filter chain into inlineData. Both share useColorSpace,
 * checkSizes, readDecodeParam and initPixmapCache. checkSizes derives stride from
 * bitsPerComponent, components and indexedSpace, and readDecodeParam counts its values from
 * components, so both run only once those fields are final.
 */
#include "resources/image.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/pixmap.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "streams/filter.h"

namespace {

// Function name given to gf_Throw0 for every error record that load returns.
const char* const kFunction = "Pdf_Image::load";

// Steady-clock milliseconds; only differences between two readings are used, for the timing trace.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Depths accepted by checkSizes; any other value fails the load.
bool supportedBits(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

}  // namespace

Pdf_Image::Pdf_Image() : Pdf_Resource(Pdf_ResourceKind::Image) {}

Pdf_Image::~Pdf_Image()
{
    // Each filled slot holds the one reference createPixmap added when it stored the pixmap.
    for (Gf_Pixmap* p : pixmapCache) gf_DropPixmap(p);
}

void Pdf_Image::initPixmapCache()
{
    // The product is taken in 64 bits so large sizes cannot overflow. A 32 x 32 image (1024
    // pixels) gets no cache, and cacheEnabled stays false; larger images get 4 x 256 slots, as
    // cachedPixmap indexes them.
    if (int64_t(width) * int64_t(height) > 1024) {
        cacheEnabled = true;
        pixmapCache.assign(size_t(kCacheComponents) * kCacheReductions, nullptr);
    }
}

void Pdf_Image::checkSizes()
{
    if (width < 0 || height < 0) throw PdfException("Syntax Error: image size %d x %d out of range", width, height);
    if (!supportedBits(bitsPerComponent))
        throw PdfException("Syntax Error: %d bits per component not supported", bitsPerComponent);
    if (components < 0 || components > PDF_MAX_COLOR_COMPONENTS)
        throw PdfException("Syntax Error: image with %d colour components", components);
    // An indexed image stores one index per pixel, whatever the base space's component count.
    const int64_t perPixel = indexedSpace ? 1 : components;
    const int64_t rowBits = perPixel * bitsPerComponent * int64_t(width);
    // Rows are padded to whole bytes: 1-bit grey of width 10 needs 10 bits, so (10 + 7) / 8 = 2
    // bytes; 8-bit RGB of width 100 needs 2400 bits, so 300 bytes.
    const int64_t rowBytes = (rowBits + 7) / 8;
    // Packed data and the samples unpacked one byte per pixel both stay
    // within the budget.
    if (pdf_BudgetedSize({rowBytes, height}) < 0 || pdf_BudgetedSize({width, height}) < 0)
        throw PdfException("Syntax Error: image of %d x %d is too large", width, height);
    // Set only after every check passes, so a throw leaves stride unchanged.
    stride = static_cast<int>(rowBytes);
}

bool Pdf_Image::useColorSpace(const Pdf_ColorSpaceR& space)
{
    if (!space) return false;
    colorSpace = space;
    // For Indexed, indexedSpace keeps the indexed space and colorSpace becomes its base; a space
    // without a base fails.
    if (std::strcmp(space->name, "Indexed") == 0) {
        GF_TRACE("indexed\n");
        indexedSpace = space->asIndexed();
        colorSpace = space->baseSpace();
        if (!colorSpace) return false;
    }
    components = colorSpace->componentCount;
    GF_TRACE("colorspace '%s' with %d components\n", colorSpace->name, components);
    return true;
}

void Pdf_Image::readDecodeParam()
{
    // With no dictionary the entry is empty and the defaults below apply.
    Gf_ObjectR d = imageDict ? imageDict.getItem("Decode") : Gf_ObjectR();
    if (ownerFile) d = ownerFile->resolve(d);
    Gf_ArrayR array = d.asArray();
    if (array) {
        GF_TRACE("decode array\n");
        // Two values per component, or one range of indices; capped at kDecodeValues so decode
        // cannot overflow. CMYK, for example, reads 8 values.
        int count = indexedSpace ? 2 : 2 * components;
        if (count > kDecodeValues) count = kDecodeValues;
        for (int i = 0; i < count; ++i) {
            Gf_ObjectR v = array.getItem(unsigned(i));
            if (ownerFile) v = ownerFile->resolve(v);
            // A non-numeric entry becomes 0.
            decode[i] = v.asNumeric() ? v.toReal() : 0;
        }
        return;
    }
    if (indexedSpace) {
        decode[0] = 0;
        // The default index range, for example [0 15] at 4 bits.
        decode[1] = double((1 << bitsPerComponent) - 1);
    } else {
        // Default [0 1] per component, bounded by the array size.
        for (int i = 0; i < components && 2 * i + 1 < kDecodeValues; ++i) {
            decode[2 * i] = 0;
            decode[2 * i + 1] = 1;
        }
    }
}

void loadcolorkey(int* table, int bitsPerComponent, int indexed, Gf_ObjectR object, int capacity)
{
    GF_TRACE("keyed mask\n");
    Gf_ArrayR array = object.asArray();
    if (!array) throw PdfException("Type Invalid");
    // Scales a 1, 2 or 4-bit key to 8-bit samples, so the top value maps to 255 (1 x 255, 3 x 85,
    // 15 x 17); 8 and 16-bit keys and indices are left as read.
    int scale = 1;
    if (!indexed) {
        switch (bitsPerComponent) {
        case 1: scale = 255; break;
        case 2: scale = 85; break;
        case 4: scale = 17; break;
        default: scale = 1; break;
        }
    }
    int count = array.size();
    // Values beyond capacity are ignored.
    if (count > capacity) count = capacity;
    for (int i = 0; i < count; ++i) {
        // The product is taken in 64 bits and clamped to the int range before it is stored.
        int64_t v = int64_t(array.getItem(unsigned(i)).toInt()) * scale;
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        table[i] = static_cast<int>(v);
    }
}

Gf_Error* Pdf_Image::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference,
                          const std::string& resourceName)
{
    ownerFile = file;
    imageRef = reference;
    // A non-dictionary object throws PdfException instead of returning an error record.
    imageDict = file->resolve(reference).asDict();
    Gf_DictR dict = imageDict;
    if (!dict) throw PdfException("Type Invalid");

    // Compression, from the first filter.
    Gf_ObjectR filter = dict.getResolved(file, "Filter");
    Gf_NameR filterName = filter.asName();
    // With a filter array, only the first filter decides compression.
    if (!filterName && filter.asArray()) filterName = file->resolve(filter.asArray().getItem(0)).asName();
    if (filterName) {
        const std::string f = filterName.toName();
        if (f == "DCTDecode") {
            compression = CompressionDct;
            // DCT parameters are kept only when they resolve to a dictionary; DCT images may be
            // reduced up to 8.
            dctParams = Gf_ObjectR();
            Gf_ObjectR params = file->resolve(dict.getItem("DecodeParms", "DP"));
            if (params.asDict()) dctParams = params;
            maxReduction = 8;
        } else if (f == "JPXDecode") {
            compression = CompressionJpx;
        } else if (f == "JBIG2Decode") {
            compression = CompressionJbig2;
        } else if (f == "FlateDecode" || f == "Fl") {
            compression = CompressionFlate;
        }
        GF_TRACE("Filter: %s\n", f.c_str());
    }

    const int64_t start = nowMs();
    GF_TRACE("load image '%s'' {\n", resourceName.c_str());

    width = dict.getResolved(file, "Width").toInt();
    height = dict.getResolved(file, "Height").toInt();
    // A negative size is an error record; a zero size returns success with no cache, colour space
    // or stream data.
    if (width < 0 || height < 0)
        return gf_Throw0(kFunction, __FILE__, __LINE__, "Syntax Error: image size %d x %d out of range", width,
                         height);
    if (width == 0 || height == 0) {
        GF_TRACE("}\n");
        return nullptr;
    }
    initPixmapCache();

    // Without the entry the depth keeps its current value, 8 on a new image.
    if (dict.hasItem("BitsPerComponent")) {
        declaredBits = bitsPerComponent = dict.getResolved(file, "BitsPerComponent").toInt();
    }
    GF_TRACE("size %dx%d %d\n", width, height, bitsPerComponent);

    // Colour space.
    Gf_ObjectR csObject = dict.getItem("ColorSpace");
    // A missing /ColorSpace asks the manager for DeviceRGB.
    Pdf_ColorSpaceR space = csObject ? manager->takeColorSpace(file, csObject)
                                     : manager->takeColorSpace(file, Gf_NameR("DeviceRGB"));
    if (!useColorSpace(space)) return gf_Throw0(kFunction, __FILE__, __LINE__, "Failed to load Color Space.");

    imageMask = gf_ToBool(dict.getResolved(file, "ImageMask"));
    // An image mask is forced to one component of 1 bit before checkSizes, whatever the dictionary
    // declares.
    if (imageMask) {
        GF_TRACE("is mask\n");
        declaredBits = bitsPerComponent = 1;
        components = 1;
    }

    try {
        // checkSizes throws, so its message is turned into an error record here.
        checkSizes();
    } catch (const PdfException& e) {
        return gf_Throw0(kFunction, __FILE__, __LINE__, "%s", e.what());
    }

    // Soft mask, then /Mask (which wins).
    Pdf_ImageR candidate;
    // Only an indirect /SMask is used.
    Gf_RefR smask = dict.getItem("SMask").asRef();
    if (smask) {
        GF_TRACE("has soft mask\n");
        Pdf_ImageR m = manager->takeImage(file, smask, std::string());
        if (!m) return gf_Throw0(kFunction, __FILE__, __LINE__, "Error: LoadResource for mask image failed.");
        // The soft mask must be the very same DeviceGray space object.
        if (m->colorSpace != Pdf_ColorSpace::deviceGray)
            return gf_Throw0(kFunction, __FILE__, __LINE__, "Syntax Error: SMask must be DeviceGray");
        // Marks the loaded mask so that its isMask treats its samples as alpha.
        m->isSoftMask = true;
        candidate = m;
    }
    Gf_ObjectR mask = dict.getItem("Mask");
    // An array /Mask is a colour key; an indirect one is a mask image that replaces any /SMask
    // candidate.
    if (mask) {
        Gf_ObjectR resolved = file->resolve(mask);
        if (resolved.asArray()) {
            colorKeyEnabled = true;
            // A minimum and a maximum per component (per index for an indexed image).
            int capacity = indexedSpace ? 2 : 2 * components;
            if (capacity > kColorKeyValues) capacity = kColorKeyValues;
            loadcolorkey(colorKey, bitsPerComponent, indexedSpace ? 1 : 0, resolved, capacity);
        } else if (mask.asRef()) {
            GF_TRACE("has mask\n");
            Pdf_ImageR m = manager->takeImage(file, mask.asRef(), std::string());
            if (!m) return gf_Throw0(kFunction, __FILE__, __LINE__, "Error: LoadResource for mask image failed.");
            candidate = m;
        }
    }

    // Read after the /ImageMask override, since the count of decode values depends on the final
    // components.
    readDecodeParam();
    // Assigned only once no earlier step has returned an error.
    maskImage = candidate;

    const int64_t prepared = nowMs();
    try {
        file->loadRawStream(imageRef, true, rawData);
    } catch (...) {
        // Partial stream data is discarded so rawData never holds a half-read stream.
        rawData.clear();
        return gf_Throw0(kFunction, __FILE__, __LINE__, "Failed to load image stream");
    }
    const int64_t loaded = nowMs();

    // Declared 8-bit images may be reduced up to 8; other non-DCT images keep the limit of 4.
    if (declaredBits == 8) maxReduction = 8;
    if (compression == CompressionOther) GF_TRACE("Filter type: other\n");
    GF_TRACE("Loading raw stream %dms, prepare %dms and total %dms\n", int(loaded - prepared), int(prepared - start),
             int(loaded - start));
    GF_TRACE("}\n");
    return nullptr;
}

// Unlike load, every failure here throws PdfException.
void Pdf_Image::loadInline(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_DictR dict,
                           streams::InputStream* stream)
{
    GF_TRACE("load inline image {\n");
    ownerFile = file;
    if (dict.isEmpty() || dict.getType() != OBJ_DICT) throw PdfException("Type Invalid");
    imageDict = dict;
    // Looks up the full key or its abbreviation, resolving only when a file is given.
    auto item = [&](const char* key, const char* abbreviation) {
        Gf_ObjectR v = dict.getItem(key, abbreviation);
        return file ? file->resolve(v) : v;
    };

    width = item("Width", "W").toInt();
    height = item("Height", "H").toInt();
    // Zero sizes are accepted; they skip checkSizes and the data read below.
    if (width < 0 || height < 0) throw PdfException("Syntax Error: image size %d x %d out of range", width, height);
    initPixmapCache();
    // Read unconditionally, unlike load, so a missing entry does not keep the default of 8.
    declaredBits = bitsPerComponent = item("BitsPerComponent", "BPC").toInt();
    GF_TRACE("size %dx%d %d\n", width, height, bitsPerComponent);

    imageMask = gf_ToBool(item("ImageMask", "IM"));
    if (imageMask) {
        GF_TRACE("is mask\n");
        colorSpace.reset();
        components = 1;
        declaredBits = bitsPerComponent = 1;
    }

    Gf_ObjectR cs = dict.getItem("ColorSpace", "CS");
    if (cs) {
        Pdf_ColorSpaceR space;
        // A name is a device space first, else an entry of the resources' /ColorSpace dictionary;
        // an unknown name throws.
        if (cs.asName()) {
            space = Pdf_ColorSpace::getDeviceColorSpace(cs.asName().toName());
            if (!space) {
                Gf_DictR named = resources ? resources.getResolvedDict(file, "ColorSpace") : Gf_DictR();
                Gf_ObjectR entry = named ? named.getItem(cs.asName().toName()) : Gf_ObjectR();
                if (entry) space = manager->takeColorSpace(file, entry);
                if (!space) throw PdfException("Syntax Error: Missing colorspace resource");
            }
        } else if (cs.asArray()) {
            // Any other object type leaves space empty, and useColorSpace then fails.
            space = manager->takeColorSpace(file, cs);
        }
        if (!useColorSpace(space)) throw PdfException("Failed to load Color Space.");
    }

    // Unlike readDecodeParam, the count comes from the array size (capped at kDecodeValues), and
    // entries are not resolved.
    Gf_ArrayR d = dict.getItem("Decode", "D").asArray();
    if (d) {
        GF_TRACE("decode array\n");
        int count = d.size();
        if (count > kDecodeValues) count = kDecodeValues;
        for (int i = 0; i < count; ++i) {
            Gf_ObjectR v = d.getItem(unsigned(i));
            decode[i] = v.asNumeric() ? v.toReal() : 0;
        }
    } else {
        readDecodeParam();
    }

    if (width == 0 || height == 0) {
        stride = 0;
    } else {
        checkSizes();
    }
    // For example stride 300 and 100 rows give 30000 bytes.
    const int64_t dataSize = int64_t(stride) * height;

    std::vector<Pdf_FilterSpec> filters = pdf_ReadFilterList(dict, file);
    // 128 bytes of slack over the decoded size; a single ASCIIHex or ASCII85 filter expands the
    // encoded text, so the budget is tripled.
    int64_t budget = dataSize + 128;
    Gf_NameR filterName = item("Filter", "F").asName();
    if (filterName && (std::strcmp(filterName.toName(), "AHx") == 0 || std::strcmp(filterName.toName(), "A85") == 0))
        budget *= 3;

    // Read in pieces: the declared size is reserved only as data arrives.
    inlineData.clear();
    if (dataSize > 0) {
        stream->readAhead(budget);
        streams::ChainInputStream chain(filters, stream, budget);
        const int64_t piece = 64 * 1024;
        while (int64_t(inlineData.size()) < dataSize) {
            size_t have = inlineData.size();
            // The buffer grows one piece at a time: 150000 bytes are read as 65536, 65536 and
            // 18928.
            int64_t want = std::min<int64_t>(piece, dataSize - int64_t(have));
            inlineData.resize(have + size_t(want));
            int64_t got = chain.read(inlineData.data() + have, want);
            // A negative read counts as no data, and the short read ends the loop.
            if (got < 0) got = 0;
            inlineData.resize(have + size_t(got));
            if (got < want) break;
        }
        if (int64_t(inlineData.size()) < dataSize) {
            GF_WARN("Insufficient inline image data");
            // Short data is padded with zero bytes, so later readers can rely on height x stride
            // bytes.
            inlineData.resize(size_t(dataSize), 0);
        }
    }

    // Masks are stored as alpha: the swap turns the default [0 1] into [1 0], and the step below
    // then inverts the bits and restores [0 1].
    if (imageMask) std::swap(decode[0], decode[1]);
    // Only 1-bit data is inverted; deeper images keep Decode [1 0] as read.
    if (bitsPerComponent == 1 && decode[0] == 1 && decode[1] == 0) {
        decode[0] = 0;
        decode[1] = 1;
        for (unsigned char& b : inlineData) b = static_cast<unsigned char>(~b);
    }
    GF_TRACE("}\n");
}
