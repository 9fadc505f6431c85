/*
 * Draws watermark stamps onto a page by adding a form XObject, either a given image or a built
 * text form, to its content. The form is drawn through a matrix that scales and rotates its box,
 * moves the box centre to an anchor point measured as the reader sees the page, and applies the
 * page's /Rotate. buildStamp creates an optional-content group and gets the form name and box. It
 * then calls placeStamp, which writes a q…Q block with an opacity ExtGState, either once (before
 * or after the existing content) or tiled over the page.
 */
#include "document/pdf_stamp.h"

#include <cmath>
#include <utility>

#include "content/compose.h"
#include "document/pdf_doc.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "file/parse.h"
#include "resources/extgstate.h"
#include "resources/properties.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// More tiles than this on one page is taken as a mistake in the steps.
constexpr double kMaxTiles = 100000;

// Anchor codes for a page shown rotated by 90, 180 or 270 degrees, so that
// "top left" stays top left as the reader sees it.
int rotatedAnchor(int code, int rot)
{
    static const int k90[][2] = {{2, 7}, {3, 8}, {4, 9}, {7, 2}, {8, 3}, {9, 4}};
    static const int k180[][2] = {{2, 9}, {3, 8}, {4, 7}, {5, 6}, {6, 5}, {7, 4}, {8, 3}, {9, 2}};
    static const int k270[][2] = {{2, 4}, {4, 2}, {5, 6}, {6, 5}, {7, 9}, {9, 7}};
    // Returns the mapped code, or the code unchanged when the table lacks it; for example, 5 stays
    // 5 at 90 degrees and 1 stays 1 at every rotation.
    auto find = [code](const int (*table)[2], size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (table[i][0] == code) return table[i][1];
        return code;
    };
    // Only exactly 90, 180 and 270 remap codes, so placeStamp brings the rotation into 0..359
    // first.
    switch (rot) {
    case 90: return find(k90, sizeof k90 / sizeof k90[0]);
    case 180: return find(k180, sizeof k180 / sizeof k180[0]);
    case 270: return find(k270, sizeof k270 / sizeof k270[0]);
    default: return code;
    }
}

} // namespace

void pdf_StampAnchorPoint(int code, double x, double y, double pageW, double pageH, double boxW, double boxH,
                          double& centreX, double& centreY, double& angle)
{
    // Gives the centre the stamp box must have; x and y are the origin plus the offset. Example:
    // code 4, x = y = 0, a 612 by 792 page and a 100 by 50 box give a centre of (562, 767), so the
    // box touches the right and top edges. Unknown codes use (x, y) itself as the centre.
    switch (code) {
    case 0: case 7: centreX = x + boxW / 2; centreY = y + boxH / 2; break;
    case 1: centreX = x + pageW / 2; centreY = y + pageH / 2; break;
    case 2: centreX = x + boxW / 2; centreY = y + pageH - boxH / 2; break;
    case 3: centreX = x + pageW / 2; centreY = y + pageH - boxH / 2; break;
    case 4: centreX = x + pageW - boxW / 2; centreY = y + pageH - boxH / 2; break;
    case 5: centreX = x + boxW / 2; centreY = y + pageH / 2; break;
    case 6: centreX = x + pageW - boxW / 2; centreY = y + pageH / 2; break;
    case 8: centreX = x + pageW / 2; centreY = y + boxH / 2; break;
    case 9: centreX = x + pageW - boxW / 2; centreY = y + boxH / 2; break;
    // Ignores x and y, centres on the page, and sets angle to the page diagonal in degrees: a 612
    // by 792 page gives atan(792/612), about 52.3.
    case 10:
        centreX = pageW / 2;
        centreY = pageH / 2;
        angle = std::atan(pageH / pageW) * 180 / kPi;
        break;
    default: centreX = x; centreY = y; break;
    }
}

void Pdf_PageStamper::getRotatedPageSize(double& width, double& height)
{
    // Width and height are swapped for a quarter-turn page so they are the sizes the reader sees.
    Gf_Rect box = page_->getVisibleBox();
    width = std::fabs(box.x1 - box.x0);
    height = std::fabs(box.y1 - box.y0);
    int rot = page_->getRotate();
    if (rot == 90 || rot == 270) std::swap(width, height);
}

void Pdf_PageStamper::placeStamp(double x, double y, Gf_Rect box, double rotation, double opacity, double scaleX,
                                 double scaleY, int anchor, const std::string& formName, const std::string& ocName,
                                 bool foreground, bool offsetFromVisibleBox, double tileStepX, double tileStepY)
{
    double pageW = 0, pageH = 0;
    getRotatedPageSize(pageW, pageH);

    // tb is the bounding rectangle of the box after scaling and rotation; its width and height are
    // what the anchor placement uses.
    Gf_Matrix m(scaleX, 0, 0, scaleY, 0, 0);
    m.rotate(rotation);
    Gf_Rect tb = m.transformRect(box);

    // Adding 360 before taking the remainder turns -90 into 270, so the switches below match.
    const int rot = (page_->getRotate() + 360) % 360;
    const int code = rotatedAnchor(anchor, rot);
    // For a rotated page the offsets change sign so that the stamp moves in the direction the
    // reader sees; anchor 0 keeps them as given.
    if (anchor != 0) {
        if (rot == 90) y = -y;
        if (rot == 180) x = -x, y = -y;
        if (rot == 270) x = -x;
    }
    // For a quarter-turn page the visible box's y origin is added to x and its x origin to y,
    // matching the swapped axes.
    if (offsetFromVisibleBox) {
        Gf_Rect vb = page_->getVisibleBox();
        if (rot == 90 || rot == 270) {
            x += vb.y0;
            y += vb.x0;
        } else {
            x += vb.x0;
            y += vb.y0;
        }
    }
    double cx = 0, cy = 0, angle = 0;
    pdf_StampAnchorPoint(code, x, y, pageW, pageH, tb.x1 - tb.x0, tb.y1 - tb.y0, cx, cy, angle);
    // The translation moves tb's centre onto the anchor centre; the signs for each rotation go
    // with the page rotation composed next.
    const double tcx = (tb.x0 + tb.x1) / 2, tcy = (tb.y0 + tb.y1) / 2;
    switch (rot) {
    case 90: m.e += cx - tcx; m.f += -cy - tcy; break;
    case 180: m.e += -cx - tcx; m.f += -cy - tcy; break;
    case 270: m.e += -cx - tcx; m.f += cy - tcy; break;
    default: m.e += cx - tcx; m.f += cy - tcy; break;
    }
    m.rotate(rot);

    // Each stamp gets a new ExtGState with the same alpha for stroke and fill, registered on the
    // page under gsName.
    Pdf_ExtGStateR gs(new Pdf_ExtGState());
    gs->strokeAlpha = opacity;
    gs->fillAlpha = opacity;
    const std::string gsName = page_->addExtGState(gs);

    // Only the translation differs between tiles; with an optional-content name the block is
    // wrapped in BDC/EMC marked content.
    auto stampText = [&](double e, double f) {
        std::string text;
        if (!ocName.empty()) text += "/OC /" + pdf_EscapeName(ocName) + " BDC ";
        text += "q\n ";
        Pdf_CSComposer cm;
        cm.concat(m.a, m.b, m.c, m.d, e, f);
        text += cm.content;
        text += " /" + pdf_EscapeName(gsName) + " gs\n /" + pdf_EscapeName(formName) + " Do \n Q ";
        text += ocName.empty() ? "\n" : "EMC\n";
        return text;
    };

    // Tiling begins when either step is above 1. Tiles are always appended, whatever foreground
    // says. Example: a 612 by 792 page, a 50-high stamp and steps of 200 give cols = 3 and rows =
    // floor(842/200) = 4, so 4 × 5 = 20 tiles.
    if (tileStepX > 1.0 || tileStepY > 1.0) {
        // A step of 0 or below in either direction gives no tile at all.
        if (!(tileStepX > 0) || !(tileStepY > 0)) return;
        const double cols = std::floor(pageW / tileStepX);
        const double rows = std::floor((pageH + (tb.y1 - tb.y0)) / tileStepY);
        if (!(cols >= 0) || !(rows >= 0)) return;
        // Checked before any content is added, so a refused request leaves the page unchanged.
        if ((cols + 1) * (rows + 1) > kMaxTiles) throw PdfException("Too many watermark tiles.");
        for (int r = 0; r <= int(rows); ++r) {
            for (int c = 0; c <= int(cols); ++c) {
                std::string text = stampText(m.e + c * tileStepX, m.f - r * tileStepY);
                page_->appendContent(text, int(text.size()));
            }
        }
        return;
    }
    // A single stamp is appended in the foreground; otherwise it is prepended, so the existing
    // content draws over it.
    std::string text = stampText(m.e, m.f);
    if (foreground)
        page_->appendContent(text, int(text.size()));
    else
        page_->prependContent(text, int(text.size()));
}

Gf_ObjectR Pdf_PageStamper::addTextStamp(const WatermarkTextStyle& style, Gf_ObjectR image)
{
    return buildStamp(style, image);
}

Gf_ObjectR Pdf_PageStamper::buildStamp(const WatermarkTextStyle& style, Gf_ObjectR image)
{
    // Uses the page's own file when it has one, else the file of the page's document.
    Pdf_File* file = page_->getFile() ? page_->getFile() : page_->getDocument()->getFile();
    const double size = style.fontSize;

    // Each call creates a new optional-content group, displayed as "Watermark", with the style's
    // view and print settings.
    Pdf_PropertiesR props(new Pdf_Properties());
    props->view = style.ocgView;
    props->print = style.ocgPrint;
    props->displayName = u"Watermark";
    Gf_RefR ocg = pdf_CreateOCG(props, file);
    const std::string ocName = page_->addOCG(ocg);

    Gf_ObjectR result;
    std::string formName;
    Gf_Rect box;
    // For an image the box spans x from 0 to the BBox's x1 and y from -size to 0.1 × size: a BBox
    // x1 of 200 and size 24 give (0, -24, 200, 2.4).
    if (image && !image.isEmpty()) {
        formName = page_->addXObject(image.asRef());
        Gf_DictR dict = file->resolve(image).asDict();
        Gf_ArrayR bbox = dict ? file->resolve(dict.getItem("BBox")).asArray() : Gf_ArrayR();
        if (!bbox) throw PdfException("Type Invalid");
        Gf_Rect bb = pdf_ToRect(bbox);
        box = Gf_Rect(0, -size, bb.x1, 0.1 * size);
        result = image;
    } else {
        // buildTextForm fills formName and box for the built form.
        result = buildTextForm(style, file, formName, box);
    }
    // The scale is fixed at 1 in both directions; size comes only from the box.
    placeStamp(style.x, style.y, box, style.rotation, style.opacity, 1.0, 1.0, style.anchor, formName, ocName,
               style.foreground, style.offsetFromVisibleBox, style.tileStepX, style.tileStepY);
    return result;
}
