// Watermark stamps: one line of text (or an existing XObject) drawn on a page
// inside an optional-content group named "Watermark", without touching the
// page's own content.
//
//   Pdf_PageStamper stamper(page);
//   WatermarkTextStyle style;
//   style.text = u"Confidential"; style.typeface = u"NanumGothic";
//   style.fontSize = 12; style.x = 42; style.y = 781;
//   stamper.addTextStamp(style, Gf_ObjectR());
#pragma once

#include <string>

#include "base/geometry.h"
#include "base/ustring.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_File;
class Pdf_Page;
class Pdf_FontEmbedder;

// The description of one stamp.
struct WatermarkTextStyle {
    UString text;              // the line of text
    UString typeface;          // installed typeface to embed
    bool bold = false;         // fill and stroke with a line width of 0.0286 x fontSize
    bool italic = false;       // slant by 0.2697
    double fontSize = 12;      // points
    double x = 0;              // offsets added to the anchor point
    double y = 0;
    double unusedDouble = 0;
    double rotation = 0;       // degrees, counter-clockwise
    double fillColor[3] = {0, 0, 0};
    double strokeColor[3] = {0, 0, 0};
    double lineWidth = 1.0;    // stroke width of render modes 1 and 2 without bold
    bool unusedFlag = true;
    double opacity = 1.0;      // stroke and fill opacity
    int anchor = 0;            // anchor code, see pdf_StampAnchorPoint
    int renderMode = 0;        // text render mode when not bold
    bool ocgView = true;       // the group's view state is ON
    bool ocgPrint = true;      // the group's print state is ON
    bool foreground = true;    // drawn after the page content (else before it)
    // Positions are in the page's default user space, like the annotation's
    // rectangle; set this to count them from the visible box's corner.
    bool offsetFromVisibleBox = false;
    Gf_ObjectR fontObject;     // an existing font to use instead of embedding
    double tileStepX = 0;      // steps of a tiled stamp (both unused up to 1.0)
    double tileStepY = 0;
    bool subsetFont = true;    // embed a subset font program
};

// The point the stamp's centre goes to for an anchor code, in the
// coordinates of a page of pageW x pageH, for a stamp box of boxW x boxH:
//   0, 7 bottom left   1 centre         2 top left      3 top centre
//   4 top right        5 middle left    6 middle right  8 bottom centre
//   9 bottom right     10 page centre (x, y unused; angle = the diagonal's)
//   any other code: (x, y) itself.
void pdf_StampAnchorPoint(int code, double x, double y, double pageW, double pageH, double boxW, double boxH,
                          double& centreX, double& centreY, double& angle);

class Pdf_PageStamper {
public:
    explicit Pdf_PageStamper(Pdf_Page* page) : page_(page) {}
    Pdf_PageStamper(const Pdf_PageStamper&) = delete;
    Pdf_PageStamper& operator=(const Pdf_PageStamper&) = delete;

    // Places one stamp: a text stamp built from style when image is empty,
    // otherwise the given XObject. Returns the reference of the form placed
    // (the image itself for an image stamp).
    Gf_ObjectR addTextStamp(const WatermarkTextStyle& style, Gf_ObjectR image);
    Gf_ObjectR buildStamp(const WatermarkTextStyle& style, Gf_ObjectR image);

    // The content of the text form: colours, the text state and one TJ.
    std::string writeTextContent(const WatermarkTextStyle& style, Pdf_FontR font, Pdf_FontEmbedder* embedder,
                                 const std::string& fontName, const std::string& gsName,
                                 const std::string& ocName);

    // Writes the page content that draws the form formName: box is the
    // stamp's box in form space, placed by anchor and rotated, inside the
    // marked-content section of ocName (when not empty).
    void placeStamp(double x, double y, Gf_Rect box, double rotation, double opacity, double scaleX,
                    double scaleY, int anchor, const std::string& formName, const std::string& ocName,
                    bool foreground, bool offsetFromVisibleBox, double tileStepX, double tileStepY);

    // Width and height of the visible box, swapped for /Rotate 90 and 270.
    void getRotatedPageSize(double& width, double& height);

    // The font of the last stamped text line.
    Pdf_FontR font() const { return font_; }
    void releaseFont() { font_ = Pdf_FontR(); }

private:
    // The form of a text stamp (font embedded, content written); sets the
    // page's name of the form and the placement box; returns its reference.
    Gf_ObjectR buildTextForm(const WatermarkTextStyle& style, Pdf_File* file, std::string& formName, Gf_Rect& box);

    Pdf_Page* page_;
    Pdf_FontR font_;
};
