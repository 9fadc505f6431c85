// The composer's text operators: the current font and the TJ operator that
// shows a line of Unicode text with it. A font the library embeds is written
// through its embedder, which chooses the codes and learns every character
// so that the subset program and the ToUnicode map match the content; any
// other font is written with codes chosen from its kind and encoding.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "content/compose.h"
#include "resources/cmap/cmap.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_embed.h"

namespace {

bool isIdentityH(const Pdf_CMapR& cmap)
{
    return cmap && std::strcmp(cmap->data->cmapName, "Identity-H") == 0;
}

// The glyph of value in the face's current character map; 0 without face,
// map or a glyph inside the face.
long glyphIndex(const Pdf_Font* font, int value)
{
    FT_Face face = font->face;
    if (value < 0 || !face || !face->charmap) return 0;
    const FT_UInt gid = FT_Get_Char_Index(face, FT_ULong(value));
    return gid < FT_UInt(face->num_glyphs) ? long(gid) : 0;
}

} // namespace

void Pdf_CSComposer::setFont(const std::string& name, Pdf_FontR newFont, Pdf_FontEmbedder* newEmbedder,
                             double size)
{
    font = newFont;
    embedder = newEmbedder;
    encoding = font ? font->encoding : Pdf_CMapR();
    if (!encoding && embedder) encoding = embedder->encodingCMap;
    addFontResource(name, size);
}

void Pdf_CSComposer::showText(const UString& text)
{
    bool oneByte = false, glyphCodes = false;
    if (embedder) {
        // One-byte WinAnsi codes for its simple font, glyph ids for its Type0 font.
        oneByte = embedder->isSimple();
        glyphCodes = !oneByte;
    } else if (font) {
        // Composite fonts keep the kind FONT_UNSET and take two-byte codes:
        // glyph ids under Identity-H, and glyph ids of a substitute face
        // that has no CID -> Unicode map to find its glyphs by.
        const bool identity = isIdentityH(font->encoding);
        oneByte = font->kind != Pdf_Font::FONT_UNSET;
        if (font->kind == Pdf_Font::FONT_UNSET && identity)
            glyphCodes = true;
        else if (!identity && font->descriptor && font->descriptor->isSubstitute)
            glyphCodes = !font->cidToUnicode;
    }
    showUnicodeText(text, oneByte, glyphCodes);
}

void Pdf_CSComposer::showUnicodeText(const UString& text, bool oneByte, bool glyphCodes)
{
    const bool identity = isIdentityH(encoding);
    const long limit = oneByte ? 0xFF : 0xFFFF;
    std::string codes;
    auto append = [&](long code) {
        if (code > limit) {
            GF_WARN("charCode is invalid (isASCII:%d, charCode:%ld)", oneByte ? 1 : 0, code);
            return;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, oneByte ? "%02lX" : "%04lX", code);
        codes += hex;
    };
    if (embedder) {
        // The embedder's codes; a surrogate pair is one character.
        for (uint32_t u : gf_TextCodePoints(text)) {
            long code = embedder->codeOf(u);
            if (code < 0) {
                // The simple font was chosen for a text WinAnsi carries; any
                // other character shows as code 0.
                GF_WARN("charCode is invalid (isASCII:1, charCode:%lu)", (unsigned long)u);
                code = 0;
            }
            embedder->useChar(int(u), int(code));
            if (font) font->addToUnicode(int(code), int(u));
            append(code);
        }
    } else {
        for (char16_t unit : text) {
            if (unit < 32) continue;
            long code = unit;
            if (encoding) {
                const int value = encoding->lookup(unit);
                if (font) {
                    if (glyphCodes) code = glyphIndex(font.get(), value);
                    if (value >= 0) {
                        if (identity)
                            font->addToUnicode(int(code), value);
                        else
                            font->addToUnicode(value, int(code));
                    }
                }
            }
            append(code);
        }
    }
    content += " [<" + codes + ">] TJ\n";
}

double Pdf_CSComposer::textWidth(const UString& text, double size) const
{
    if (!embedder) return 0;
    double thousandths = 0;
    for (uint32_t u : gf_TextCodePoints(text)) {
        int code = embedder->codeOf(u);
        if (code >= 0) thousandths += embedder->codeWidth(code);
    }
    return thousandths * 0.001 * size;
}
