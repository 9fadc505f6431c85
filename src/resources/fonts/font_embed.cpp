/*
 * Builds an embeddable TrueType font for new text. It finds the program of an installed typeface
 * (or Batang), opens it both in FreeType and in a TrueType reader, and writes the PDF objects. The
 * result is either a simple TrueType font with WinAnsi codes or a Type0/CIDFontType2 font whose
 * codes are glyph ids under Identity-H, along with its descriptor and widths. Programs are read
 * once per path and face index, and the cache is cleared whenever the FreeType library generation
 * changes; collection files are split into a single-face program. createFont must run first.
 * useChar then marks each character drawn for the subset, and writeFontFile and writeToUnicode
 * emit the font file stream and the ToUnicode CMap.
 */
#include "resources/fonts/font_embed.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/font_lookup.h"
#include "base/log.h"
#include "base/mapped_file.h"
#include "base/random.h"
#include "file/file.h"
#include "objects/packobj.h"
#include "resources/cmap/cmap.h"
#include "resources/fonts/base_encodings.h"
#include "resources/fonts/font_engine.h"
#include "resources/fonts/font_subs.h"
#include "resources/fonts/glyph_list.h"
#include "resources/limits.h"

namespace {

// The alphabet subset tags are drawn from.
const char kTagAlphabet[] = "PQLAMZNXKOISWEDCVFRTGBHJYU";

// Reads a big-endian value without bounds checks. Callers verify the range first.
uint32_t be32(const char* s, uint64_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

uint16_t be16(const char* s, uint64_t at)
{
    return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1]));
}

void putBe32(std::string& s, uint64_t at, uint32_t v)
{
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}

// Whether the stand-alone sfnt program lists a table with tag.
bool hasTable(const char* program, size_t size, const char* tag)
{
    // The 12-byte sfnt header holds the table count at offset 4, followed by 16-byte table
    // records. Example: 10 tables need at least 172 bytes.
    if (size < 12) return false;
    const uint64_t tables = be16(program, 4);
    if (12 + 16 * tables > size) return false;
    for (uint64_t i = 0; i < tables; ++i)
        if (std::memcmp(program + 12 + 16 * i, tag, 4) == 0) return true;
    return false;
}

// The TrueType program of face index of the file at path: the file itself
// (mapped, not read), or the face extracted from a collection. Null when it
// cannot be read or has no TrueType outlines (a CFF-only face).
std::shared_ptr<const Pdf_FontProgram> readFontProgram(const std::string& path, int index)
{
    auto program = std::make_shared<Pdf_FontProgram>();
    // The file is mapped within the byte budget rather than read into memory.
    program->file = Gf_MappedFile::open(path, pdf_ByteBudget());
    if (!program->file) return nullptr;
    program->data = program->file->data();
    program->size = program->file->size();
    if (program->size >= 4 && std::memcmp(program->data, "ttcf", 4) == 0) {
        // The extracted copy becomes the data, so the mapping is released.
        if (!extractTtcFace(program->data, program->size, index, program->extracted)) return nullptr;
        program->file.reset();
        program->data = program->extracted.data();
        program->size = program->extracted.size();
    }
    // A program needs both glyf and loca; without them the result is null.
    if (!hasTable(program->data, program->size, "glyf") || !hasTable(program->data, program->size, "loca"))
        return nullptr;
    return program;
}

// The program of face index of the file at path, read once while the font
// engine's library lives (one docSeal call), however many lines use it.
std::shared_ptr<const Pdf_FontProgram> fontProgram(const std::string& path, int index)
{
    // Null results are cached too, so a failing path is not retried until the generation changes.
    static std::map<std::pair<std::string, int>, std::shared_ptr<const Pdf_FontProgram>> programs;
    static unsigned long generation = 0;
    // A new library generation clears every cached program.
    if (generation != ftLibraryGeneration()) {
        programs.clear();
        generation = ftLibraryGeneration();
    }
    const auto key = std::make_pair(path, index);
    auto it = programs.find(key);
    if (it == programs.end()) it = programs.emplace(key, readFontProgram(path, index)).first;
    return it->second;
}

// The program of an installed typeface; kind as loadWindowsFontData gives it.
std::shared_ptr<const Pdf_FontProgram> installedFontProgram(const std::string& typefaceUtf8, int& kind)
{
    // kind stays 0 whenever no program is returned.
    kind = 0;
    if (typefaceUtf8.empty() || typefaceUtf8[0] == '\0') return nullptr;
    Gf_FontFace face;
    if (!findInstalledFont(typefaceUtf8, &face)) return nullptr;
    std::shared_ptr<const Pdf_FontProgram> program = fontProgram(face.path, face.index);
    if (!program) return nullptr;
    // A character count recorded by the lookup is used when positive; otherwise the file is
    // counted.
    int count = face.charCount > 0 ? face.charCount : gf_FontLookup().charCount(face.path, face.index);
    // createFont takes the WinAnsi path only for kind 1, which is what fonts with at most
    // kSimpleFontCharacterLimit characters get.
    kind = count > kSimpleFontCharacterLimit ? 5 : 1;
    return program;
}

// Unicode value -> WinAnsi code, through the encoding's glyph names; the
// lowest code wins where two codes share a name. The codes cp1252 leaves
// undefined, which WinAnsi fills with "bullet", never stand for U+2022.
bool bulletFill(int code)
{
    return code == 127 || code == 129 || code == 141 || code == 143 || code == 144 || code == 157;
}

struct WinAnsiTable {
    std::vector<std::pair<uint32_t, int>> byUnicode;  // sorted by Unicode
    std::string names[256];
    WinAnsiTable()
    {
        std::vector<std::string> list(256);
        loadBaseEncoding("WinAnsiEncoding", list);
        // Walking codes downward and then ordering by (Unicode, code) puts the lowest code first
        // among codes that share a value.
        for (int code = 255; code >= 0; --code) {
            names[code] = list[size_t(code)];
            if (list[size_t(code)].empty() || bulletFill(code)) continue;
            int values[256];
            // Only names that map to exactly one code point enter the index. Every code still
            // keeps its name for codeWidth.
            if (glyphNameToUnicode(list[size_t(code)], values) != 1) continue;
            byUnicode.emplace_back(uint32_t(values[0]), code);
        }
        std::stable_sort(byUnicode.begin(), byUnicode.end(),
                         [](const std::pair<uint32_t, int>& a, const std::pair<uint32_t, int>& b) {
                             return a.first < b.first || (a.first == b.first && a.second < b.second);
                         });
    }
};

const WinAnsiTable& winAnsi()
{
    // The table is built once, on first use.
    static const WinAnsiTable table;
    return table;
}

// A read-only stream buffer over bytes that outlive it (no copy).
class ByteViewBuf : public std::streambuf {
public:
    ByteViewBuf(const char* data, size_t size)
    {
        // setg takes char*. This buffer defines no output or putback, so the bytes are only read.
        char* p = const_cast<char*>(data);
        setg(p, p, p + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // The position is turned into an absolute one and passed to seekpos. Example: size 100,
        // current position 40, offset -10 from cur gives 30.
        off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
        return seekpos(pos_type(base + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override
    {
        // Positions outside [0, size] fail with -1 and leave the position unchanged.
        if (pos < 0 || pos > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + off_type(pos), egptr());
        return pos;
    }
};

// An input stream that owns its buffer.
class ByteViewStream : public std::istream {
public:
    // The base is constructed before buf_ exists, so the buffer is attached afterwards.
    ByteViewStream(const char* data, size_t size) : std::istream(nullptr), buf_(data, size) { rdbuf(&buf_); }

private:
    ByteViewBuf buf_;
};

} // namespace

int pdf_WinAnsiCode(uint32_t unicode)
{
    const auto& v = winAnsi().byUnicode;
    // Pairing with -1 makes lower_bound land on the lowest code for that value. Example: U+0041
    // gives 65. A value with no code gives -1.
    auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(unicode, -1));
    return it != v.end() && it->first == unicode ? it->second : -1;
}

bool extractTtcFace(const char* collection, size_t size, int faceIndex, std::string& data)
{
    // Collection header: the tag, a version, the face count at offset 8, then one 4-byte offset
    // per face from offset 12.
    if (size < 12 || std::memcmp(collection, "ttcf", 4) != 0 || faceIndex < 0) return false;
    const uint64_t faces = be32(collection, 8);
    if (uint64_t(faceIndex) >= faces || 12 + 4 * uint64_t(faceIndex) + 4 > size) return false;
    const uint64_t start = be32(collection, 12 + 4 * uint64_t(faceIndex));
    // The face's 12-byte offset table holds its table count at start + 4.
    if (start + 12 > size) return false;
    const uint64_t tables = be16(collection, start + 4);
    const uint64_t header = 12 + 16 * tables;
    if (start + header > size) return false;

    uint64_t total = header;
    for (uint64_t i = 0; i < tables; ++i) {
        const uint64_t entry = start + 12 + 16 * i;
        const uint64_t offset = be32(collection, entry + 8), length = be32(collection, entry + 12);
        // Each table must lie inside the file before anything is copied.
        if (offset + length > size) return false;
        // Each table is padded to a multiple of 4. Example: a length of 13 counts as 16.
        total += (length + 3) & ~uint64_t(3);
    }
    if (int64_t(total) > pdf_ByteBudget()) return false;

    // The header and records are copied first. Each record's offset is then rewritten to where its
    // table lands in the new buffer.
    std::string out(collection + start, size_t(header));
    out.reserve(size_t(total));
    for (uint64_t i = 0; i < tables; ++i) {
        // Records are now read from out, so they sit at offsets relative to its start.
        const uint64_t entry = 12 + 16 * i;
        const uint64_t offset = be32(out.data(), entry + 8), length = be32(out.data(), entry + 12);
        putBe32(out, entry + 8, uint32_t(out.size()));
        out.append(collection + offset, size_t(length));
        out.append(size_t((4 - length % 4) % 4), '\0');
    }
    // The result is appended to data, not assigned.
    data += out;
    return true;
}

// The bold argument is ignored; only whether the family exists is checked.
bool fontExists(const UString& faceName, bool /*bold*/)
{
    return gf_FontLookup().familyExists(gf_UStringToUtf8(faceName));
}

bool loadWindowsFontData(const std::string& typefaceUtf8, std::string& data, int& kind)
{
    std::shared_ptr<const Pdf_FontProgram> program = installedFontProgram(typefaceUtf8, kind);
    if (!program) return false;
    // The program bytes are appended to data.
    data.append(program->data, program->size);
    return true;
}

// ---- Pdf_FontEmbedder ----

struct Pdf_FontEmbedder::Face {
    FT_Face face = nullptr;
    unsigned long generation = 0;
    // Destroying the Face closes it with the generation recorded when it was opened.
    ~Face() { ftCloseFace(face, generation); }
};

Pdf_FontEmbedder::Pdf_FontEmbedder() = default;
Pdf_FontEmbedder::~Pdf_FontEmbedder() = default;

void Pdf_FontEmbedder::openFace(std::shared_ptr<const Pdf_FontProgram> program, int faceIndex)
{
    // program_ is kept because the memory face reads its bytes for as long as it lives.
    program_ = std::move(program);
    // Resetting face_ closes any previous face. A missing library then leaves an empty Face, which
    // glyphOf treats as no face.
    face_.reset(new Face);
    if (!gFreeTypeLibrary) throw PdfException("The font engine is not set up.");
    face_->generation = ftLibraryGeneration();
    FT_Error err = FT_New_Memory_Face(gFreeTypeLibrary, reinterpret_cast<const FT_Byte*>(program_->data),
                                      FT_Long(program_->size), faceIndex, &face_->face);
    if (err) {
        face_->face = nullptr;
        throw PdfException("freetype could not load embedded font: 0x%x", unsigned(err));
    }
    // Without a Unicode charmap, glyphOf gives 0 for every character.
    if (FT_Select_Charmap(face_->face, FT_ENCODING_UNICODE) != 0)
        GF_WARN("The font has no Unicode character map; its text shows as missing glyphs.");
    // The reader keeps the stream it is given; from then on it owns it.
    std::istream* in = new ByteViewStream(program_->data, program_->size);
    try {
        trueTypeFont.load(in, 0);
    } catch (...) {
        // If the reader already stored the stream before failing, it owns the stream. Otherwise
        // the stream is deleted here.
        trueTypeFont.ownsStream = trueTypeFont.stream == in;
        if (!trueTypeFont.ownsStream) delete in;
        throw;
    }
    trueTypeFont.ownsStream = true;
}

int Pdf_FontEmbedder::glyphOf(uint32_t unicode) const
{
    // Glyph 0 is returned when there is no face or charmap. Glyph ids at or above num_glyphs also
    // map to 0.
    if (!face_ || !face_->face || !face_->face->charmap) return 0;
    FT_UInt glyph = FT_Get_Char_Index(face_->face, unicode);
    return FT_Long(glyph) < face_->face->num_glyphs ? int(glyph) : 0;
}

int Pdf_FontEmbedder::codeOf(uint32_t unicode) const
{
    // In WinAnsi mode the code is the WinAnsi code (-1 when there is none); otherwise it is the
    // glyph id.
    return codesAreUnicode ? pdf_WinAnsiCode(unicode) : glyphOf(unicode);
}

int Pdf_FontEmbedder::widthOfGlyph(int glyph) const
{
    return trueTypeFont.advanceWidth1000(glyph);
}

double Pdf_FontEmbedder::codeWidth(int code) const
{
    // In WinAnsi mode the chain is code to glyph name to Unicode to glyph. Example: 65 gives "A",
    // then U+0041, then the glyph for A. Codes outside 0..255 are width 0.
    if (!codesAreUnicode) return widthOfGlyph(code);
    if (code < 0 || code > 255) return 0;
    const std::string& name = winAnsi().names[code];
    int values[256];
    int glyph = (!name.empty() && glyphNameToUnicode(name, values) == 1) ? glyphOf(uint32_t(values[0])) : 0;
    return widthOfGlyph(glyph);
}

Gf_ObjectR Pdf_FontEmbedder::createFont(Pdf_File* file, const UString& typeface, bool subset, const UString& text)
{
    return createFont(file, gf_UStringToUtf8(typeface), subset, text);
}

Gf_ObjectR Pdf_FontEmbedder::createFont(Pdf_File* file, const std::string& typefaceUtf8, bool subset,
                                        const UString& text)
{
    std::string name = typefaceUtf8;
    // Two typeface names are renamed before the lookup.
    if (name == "AdobeMyungjoStd-Medium") name = "Batang";
    if (name == "Myriad Pro") name = "Arial";

    int kind = 0;
    std::shared_ptr<const Pdf_FontProgram> program = installedFontProgram(name, kind);
    // When the typeface is missing or has no usable program, Batang is used. If that fails too,
    // this throws.
    if (kind == 0) {
        // Not installed: the default typeface.
        int faceIndex = 0;
        std::string path = findSubstituteFontFile("Batang", &faceIndex);
        program = path.empty() ? nullptr : fontProgram(path, faceIndex < 0 ? 0 : faceIndex);
        if (!program) throw PdfException("Failed load TrueType Font table");
    }
    // Face 0 is always opened, because fontProgram has already extracted the requested face of a
    // collection.
    openFace(std::move(program), 0);

    // WinAnsi is used only for kind 1 when every code point of text has a WinAnsi code. Example:
    // "café" stays WinAnsi, while any character outside WinAnsi switches to Type0 with Identity-H.
    bool winAnsiCarries = kind == 1;
    for (uint32_t u : gf_TextCodePoints(text))
        if (winAnsiCarries && pdf_WinAnsiCode(u) < 0) winAnsiCarries = false;
    if (winAnsiCarries)
        createTrueTypeFont(file, "WinAnsiEncoding", subset);
    else
        createType0Font(file, "Identity-H", subset);
    return fontRef;
}

namespace {

// Six letters, each drawn from the engine's random source.
std::string subsetTag()
{
    unsigned char bytes[6];
    gf_RandomBytes(bytes, sizeof bytes);
    std::string tag;
    for (unsigned char b : bytes) tag += kTagAlphabet[b % 26];
    return tag;
}

} // namespace

void Pdf_FontEmbedder::createType0Font(Pdf_File* file, const std::string& encodingName, bool subset)
{
    // Codes are glyph ids here, and widths cover every glyph up to codeLimit.
    codesAreUnicode = false;
    trueTypeFont.subset = subset;
    if (subset) trueTypeFont.setSubsetTag(subsetTag().c_str());
    encodingCMap = file->resourceManager->takeSystemCMap(encodingName);
    codeLimit = trueTypeFont.numGlyphs;

    // The references are allocated before the dictionaries so the dictionaries can point to each
    // other.
    Gf_RefR cidRef = file->allocObject();
    descriptorRef = file->allocObject();
    const std::string fontName = trueTypeFont.fontName;

    fontDict = Gf_DictR(true);
    fontDict.putName("Type", "Font");
    fontDict.putName("Subtype", "Type0");
    fontDict.putName("BaseFont", fontName);
    fontDict.putItem("DescendantFonts", Gf_ArrayR(cidRef));
    fontDict.putName("Encoding", encodingName);
    fontRef = file->allocObject();
    file->updateObject(fontRef, fontDict);

    cidFontDict = Gf_DictR(true);
    cidFontDict.putName("Type", "Font");
    cidFontDict.putName("Subtype", "CIDFontType2");
    cidFontDict.putName("BaseFont", fontName);
    Gf_DictR info(true);
    info.putItem("Registry", Gf_StringR(std::string("Adobe")));
    info.putItem("Ordering", Gf_StringR(std::string("Identity")));
    info.putInt("Supplement", 0);
    cidFontDict.putItem("CIDSystemInfo", info);
    // With an Identity CIDToGIDMap, each CID is its glyph id, which matches the codes glyphOf
    // produces.
    cidFontDict.putName("CIDToGIDMap", "Identity");
    cidFontDict.putInt("DW", 1000);
    cidFontDict.putItem("FontDescriptor", descriptorRef);
    cidFontDict.putItem("W", glyphWidths());
    file->updateObject(cidRef, cidFontDict);
    createFontDescriptor(file);
}

Gf_ArrayR Pdf_FontEmbedder::glyphWidths() const
{
    // Runs of consecutive glyphs share one entry: c [w1 w2 ...]. Widths equal
    // to /DW are left out. Every array is made at its final size, and one
    // number object serves every glyph of the same width (the values are
    // never changed), so a font of many glyphs costs few allocations.
    std::vector<int> width(size_t(std::max(codeLimit, 0)));
    // A run starts at glyph 0 or right after a width of 1000. Example: widths [1000 500 600 1000
    // 700] give 2 runs and W [1 [500 600] 4 [700]].
    int runs = 0;
    for (int glyph = 0; glyph < codeLimit; ++glyph) {
        width[size_t(glyph)] = widthOfGlyph(glyph);
        if (width[size_t(glyph)] != 1000 && (glyph == 0 || width[size_t(glyph) - 1] == 1000)) ++runs;
    }
    std::map<int, Gf_NumericR> numbers;
    int lastValue = 0;
    Gf_NumericR last;
    // Consecutive equal widths skip the map lookup by reusing the last number object.
    auto number = [&](int value) -> const Gf_NumericR& {
        if (!last || value != lastValue) {
            auto it = numbers.find(value);
            if (it == numbers.end()) it = numbers.emplace(value, Gf_NumericR(value)).first;
            last = it->second;
            lastValue = value;
        }
        return last;
    };
    // The array is created with capacity for two items per run: the start code and the width
    // array.
    Gf_ArrayR widths(2 * runs);
    for (int glyph = 0; glyph < codeLimit;) {
        if (width[size_t(glyph)] == 1000) {
            ++glyph;
            continue;
        }
        int end = glyph;
        while (end < codeLimit && width[size_t(end)] != 1000) ++end;
        Gf_ArrayR run(end - glyph);
        for (int g = glyph; g < end; ++g) run.pushItem(number(width[size_t(g)]));
        widths.pushInt(glyph);
        widths.pushItem(run);
        glyph = end;
    }
    return widths;
}

void Pdf_FontEmbedder::createTrueTypeFont(Pdf_File* file, const std::string& encodingName, bool subset)
{
    trueTypeFont.subset = subset;
    if (subset) trueTypeFont.setSubsetTag(subsetTag().c_str());
    encodingCMap = file->resourceManager->takeIdentityCMap(0, 1);
    codesAreUnicode = true;
    descriptorRef = file->allocObject();
    const std::string fontName = trueTypeFont.fontName;

    fontDict = Gf_DictR(true);
    fontDict.putName("Type", "Font");
    fontDict.putName("Name", fontName);
    fontDict.putName("Subtype", "TrueType");
    fontDict.putName("BaseFont", fontName);
    fontDict.putItem("FontDescriptor", descriptorRef);
    fontDict.putName("Encoding", encodingName);
    Gf_ArrayR widths(256);
    // Widths are written for all 256 codes through codeWidth, so FirstChar is 0 and LastChar is
    // 255.
    for (int code = 0; code < 256; ++code) widths.pushInt(int(codeWidth(code)));
    fontDict.putItem("Widths", widths);
    fontDict.putInt("FirstChar", 0);
    fontDict.putInt("LastChar", 255);
    fontRef = file->allocObject();
    file->updateObject(fontRef, fontDict);
    createFontDescriptor(file);
}

void Pdf_FontEmbedder::createFontDescriptor(Pdf_File* file)
{
    const Gf_TrueTypeFont& t = trueTypeFont;
    Gf_DictR d(true);
    d.putName("Type", "FontDescriptor");
    d.putName("FontName", t.fontName);
    d.putItem("FontFamily", Gf_StringR(std::string(t.familyName)));
    d.putInt("Flags", 32);
    d.putInt("ItalicAngle", 0);
    d.putInt("StemV", 80);
    d.putName("FontStretch", "Normal");
    d.putInt("Ascent", t.ascent);
    d.putInt("Descent", t.descent);
    d.putInt("CapHeight", t.capHeight);
    d.putInt("XHeight", t.xHeight);
    d.putInt("FontWeight", t.usWeightClass);
    d.putItem("FontBBox", Gf_ArrayR(double(t.bbox1000[0]), double(t.bbox1000[1]), double(t.bbox1000[2]),
                                    double(t.bbox1000[3])));
    file->updateObject(descriptorRef, d);
}

void Pdf_FontEmbedder::useChar(int unicode, int code)
{
    // Negative values are ignored.
    if (unicode < 0 || code < 0) return;
    // In WinAnsi mode the Unicode value is mapped to a glyph; in Type0 mode the code already is
    // the glyph id.
    trueTypeFont.markGlyphUsed(codesAreUnicode ? glyphOf(uint32_t(unicode)) : code);
    if (!toUnicode) toUnicode = Pdf_CMapR(new Pdf_CMap());
    // The code-to-Unicode pairs accumulate here for the ToUnicode CMap.
    toUnicode->insertMapping(code, unicode);
}

double Pdf_FontEmbedder::descent() const
{
    if (!face_ || !face_->face || face_->face->units_per_EM == 0) return 0;
    // The descender is divided by the em size. Example: -434 in a 2048-unit em gives about -0.212.
    // A units_per_EM of 0 gives 0.
    return double(face_->face->descender) / face_->face->units_per_EM;
}

void Pdf_FontEmbedder::writeFontFile(Pdf_File* file, bool compress)
{
    std::string bytes;
    // The subset contains the glyphs marked through useChar.
    trueTypeFont.writeSubset(bytes);
    Gf_DictR dict(true);
    // Length1 records the uncompressed program length in both branches.
    dict.putInt("Length1", int(bytes.size()));
    if (compress) {
        fontFileRef = file->addFlateStreamString(bytes, dict);
    } else {
        dict.putInt("Length", int(bytes.size()));
        fontFileRef = file->addObject(dict);
        file->updateStream(fontFileRef, reinterpret_cast<const unsigned char*>(bytes.data()),
                           unsigned(bytes.size()));
    }
    // The descriptor written by createFontDescriptor is read back and given a FontFile2 entry.
    Gf_DictR descriptor = file->resolve(descriptorRef).asDict();
    if (!descriptor) throw PdfException("Type Invalid");
    descriptor.putItem("FontFile2", fontFileRef);
    file->updateObject(descriptorRef, descriptor);
}

void Pdf_FontEmbedder::writeToUnicode(Pdf_File* file, Pdf_CMap* toUnicode)
{
    if (!toUnicode) return;
    // The argument depends on the mode: 1 for WinAnsi codes, 2 for glyph-id codes.
    std::string text = toUnicode->writeToUnicodeCMap(codesAreUnicode ? 1 : 2);
    Gf_RefR ref = file->addFlateStreamString(text, Gf_DictR(true));
    fontDict.putItem("ToUnicode", ref);
}
