// The text half of the watermark stamps: the font embedded for the line, the
// transparency-group form that shows the line, and its content.
#include <memory>

#include "content/compose.h"
#include "document/pdf_stamp.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "objects/obj_print.h"
#include "objects/packobj.h"
#include "resources/cmap/cmap.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_embed.h"

namespace {

constexpr double kItalicSlant = 0.2697;
constexpr double kBoldLineWidth = 0.0286;

// The font of a stamp: the resource cache's font for the font object. A
// line whose font the library embeds is measured and written through its
// embedder, so only a stamp on an existing font object needs it.
Pdf_FontR pdf_TakeStampFont(Pdf_File* file, Gf_ObjectR fontObject, Pdf_FontEmbedder* embedder)
{
    Pdf_FontR font = file->resourceManager->takeFont(file, fontObject, true);
    if (!font && !embedder) throw PdfException("The font of the watermark line cannot be loaded.");
    return font;
}

// The descender of a font the library did not embed, in em: the face's,
// else the descriptor's /Descent, else 0.
double pdf_FontDescent(const Pdf_FontR& font)
{
    if (!font) return 0;
    if (font->face && font->face->units_per_EM) return double(font->face->descender) / font->face->units_per_EM;
    if (font->descriptor) return font->descriptor->descent / 1000;
    return 0;
}

} // namespace

std::string Pdf_PageStamper::writeTextContent(const WatermarkTextStyle& style, Pdf_FontR font,
                                              Pdf_FontEmbedder* embedder, const std::string& fontName,
                                              const std::string& gsName, const std::string& ocName)
{
    const double size = style.fontSize;
    Pdf_CSComposer c;
    if (!ocName.empty()) c.content += "/OC /" + pdf_EscapeName(ocName) + " BDC\n";
    c.content += "q\n";
    const int mode = style.bold ? 2 : style.renderMode;
    switch (mode) {
    case 0:
        c.setFillColorRGB(style.fillColor);
        break;
    case 1:
        c.setStrokeColorRGB(style.strokeColor);
        c.setLineWidth(style.lineWidth);
        break;
    case 2:
        c.setFillColorRGB(style.fillColor);
        if (style.bold) {
            c.setStrokeColorRGB(style.fillColor);
            c.setLineWidth(kBoldLineWidth * size);
        } else {
            c.setStrokeColorRGB(style.strokeColor);
            c.setLineWidth(style.lineWidth);
        }
        break;
    default:
        break;
    }
    if (!gsName.empty()) c.content += "/" + pdf_EscapeName(gsName) + " gs\n";

    const double d = embedder ? embedder->descent() : pdf_FontDescent(font);
    const double yOff = (d + 0.5) * size - size - 0.1 * size;
    if (style.italic) c.concat(1, 0, kItalicSlant, 1, 0, yOff);
    c.content += "BT\n";
    c.setFont(fontName, font, embedder, size);
    c.content += std::to_string(mode) + " Tr\n";
    if (!style.italic) c.moveText(0, yOff);
    c.showText(style.text);
    c.content += "ET\nQ\n";
    if (!ocName.empty()) c.content += "EMC\n";
    return c.content;
}

Gf_ObjectR Pdf_PageStamper::buildTextForm(const WatermarkTextStyle& style, Pdf_File* file, std::string& formName,
                                          Gf_Rect& box)
{
    const double size = style.fontSize;
    Gf_ObjectR result;
    Gf_DictR form = packobj("<<  /Subtype /Form  /Group <<     /K true     /S /Transparency     /Type /Group >> "
                            "/Resources << >>  /Type /XObject  /FormType 1>>")
                        .asDict();
    Gf_ArrayR matrix(6);
    matrix.pushMatrix(Gf_Matrix());
    form.putItem("Matrix", matrix);

    std::unique_ptr<Pdf_FontEmbedder> embedder;
    Gf_ObjectR fontObj;
    if (style.fontObject && !style.fontObject.isEmpty()) {
        fontObj = style.fontObject;
    } else {
        embedder.reset(new Pdf_FontEmbedder());
        fontObj = embedder->createFont(file, style.typeface, style.subsetFont, style.text);
        // A program without glyphs, so that the font loads; the one written
        // after the text replaces it.
        if (style.subsetFont) embedder->writeFontFile(file, false);
    }
    const std::string fontName = pdf_AddNamedResource(file, form, "Font", "F", fontObj);
    font_ = pdf_TakeStampFont(file, fontObj, embedder.get());

    double width = 0;
    if (embedder) {
        // The library's own font: measured as its embedder writes the codes.
        Pdf_CSComposer measure;
        measure.setFont(fontName, font_, embedder.get(), size);
        width = measure.textWidth(style.text, size);
    } else {
        width = font_->textWidth(style.text, size);
    }
    const double w = style.italic ? width + kItalicSlant * width : width;
    form.putItem("BBox", Gf_ArrayR(0.0, pdf_RoundComputedReal(-size - 0.3 * size), pdf_RoundComputedReal(w),
                                   pdf_RoundComputedReal(0.1 * size)));

    // The group is marked once, around the form's placement on the page:
    // the form itself names only its font.
    const std::string content = writeTextContent(style, font_, embedder.get(), fontName, "", "");
    Gf_RefR formRef = file->addFlateStreamString(content, form);
    formName = page_->addXObject(formRef);
    if (embedder) {
        embedder->writeToUnicode(file, embedder->toUnicode.get());
        if (style.subsetFont) embedder->writeFontFile(file);
    }
    box = Gf_Rect(0, -size, w, 0.1 * size);
    result = formRef;
    return result;
}
