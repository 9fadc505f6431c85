// The composer's text operators: the current font and the TJ operator that
// shows a line of Unicode text with it, reporting every character to the
// font embedder so that the subset program and the ToUnicode map match the
// content.
#include <cstdio>

#include "base/log.h"
#include "content/compose.h"
#include "resources/fonts/font_embed.h"

namespace {

} // namespace

void Pdf_CSComposer::setFont(const std::string& name, Pdf_FontR newFont, Pdf_FontEmbedder* newEmbedder,
                             double size)
{
    font = newFont;
    embedder = newEmbedder;
    encoding = embedder ? embedder->encodingCMap : Pdf_CMapR();
    addFontResource(name, size);
}

void Pdf_CSComposer::showText(const UString& text)
{
    // Codes come from the embedder of the font: one-byte WinAnsi codes for
    // the simple font, two-byte glyph ids for the Type0 font.
    const bool oneByte = embedder ? embedder->isSimple() : false;
    showUnicodeText(text, oneByte, embedder && !oneByte);
}

void Pdf_CSComposer::showUnicodeText(const UString& text, bool oneByte, bool glyphCodes)
{
    (void)glyphCodes;
    std::string codes;
    for (uint32_t u : gf_TextCodePoints(text)) {
        long code = long(u);
        if (embedder) {
            code = embedder->codeOf(u);
            if (code < 0) {
                // The simple font was chosen for a text WinAnsi carries; any
                // other character shows as code 0.
                GF_WARN("charCode is invalid (isASCII:1, charCode:%lu)", (unsigned long)u);
                code = 0;
            }
            embedder->useChar(int(u), int(code));
        }
        const long limit = oneByte ? 0xFF : 0xFFFF;
        if (code > limit) {
            GF_WARN("charCode is invalid (isASCII:%d, charCode:%ld)", oneByte ? 1 : 0, code);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, oneByte ? "%02lX" : "%04lX", code);
        codes += hex;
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
