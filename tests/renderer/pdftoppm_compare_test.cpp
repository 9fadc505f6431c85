// One-feature pages rendered by the renderer and by pdftoppm
// (-hide-annotations) at 72 and 150 dpi must agree: PSNR of at least 30 dB
// and at most 0.5% of pixels off by more than 48 with no match within 48
// in the other image's 3x3 neighbourhood. Pages where the two are known to
// differ say why in their row and are checked only for rendering at all.
#include <cstdio>
#include <string>
#include <vector>

#include "renderer/render_fixture.h"

using namespace render_test;

namespace {

struct PageCase {
    const char* name;
    std::string content;
    std::string resources;
    // The order of this vector fixes the numbers: the first string is object 5, the second object
    // 6, so a row's resources or image dictionaries point at them as "5 0 R" and "6 0 R"
    // (image_smask's /SMask 6 0 R is its second entry).
    std::vector<std::string> extra;  // objects 5, 6, ...
    const char* divergence;          // null: must agree
};

// Raw samples of a w x h image with n components, a smooth colourful
// pattern with a few sharp edges.
std::string samples(int w, int h, int n, int cell = 4)
{
    // Bytes are appended row by row and, within a pixel, component by component, which is the
    // order an 8-bit image stream with /Width w and n components expects.
    std::string s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c) {
                // Channel 0 ramps left to right and channel 1 bottom row to top row, each from 0
                // to 255; for w = 8, x = 7 gives 7 * 255 / 7 = 255. Channel 2 is a checkerboard of
                // cell x cell squares at 230 and 30. With cell 1000 and a 300-wide image, x / cell
                // and y / cell stay 0, so that channel is a flat 30 and the image is smooth; cell
                // 40 gives sharp 40-sample edges. A fourth channel, for CMYK, is a diagonal ramp
                // halved to 0..127. std::max(1, ...) keeps one-sample-wide images from dividing by
                // zero.
                int v = (c == 0) ? x * 255 / std::max(1, w - 1)
                      : (c == 1) ? y * 255 / std::max(1, h - 1)
                      : (c == 2) ? ((x / cell + y / cell) % 2 ? 230 : 30)
                                 : (x + y) * 255 / std::max(1, w + h - 2) / 2;
                // v always lies in 0..255, so the narrowing to char keeps it as one unsigned
                // sample byte.
                s.push_back(char(v));
            }
    return s;
}

// A 1-bit w x h stencil: a disc.
std::string discBits(int w, int h)
{
    // Each row is padded to whole bytes, bits most significant first. Only pixels outside the disc
    // get a 1. Under the default decode of an image mask, 0 samples are painted, so the disc takes
    // the fill colour and the corners stay unpainted.
    std::string s;
    // For w = 32 this gives 4 bytes per row; for w = 10 it would give 2, with the last six bits
    // left 0.
    const int stride = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        std::string row(size_t(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            // Distances are taken from pixel centres, hence the 0.5. For w = h = 32, pixel (0, 0)
            // gives dx = dy = -15.5, and 480.5 > 256, so that corner pixel is outside and its bit
            // is set.
            const bool inside = dx * dx + dy * dy < (w / 2.0) * (w / 2.0);
            // 0x80 >> (x % 8) picks bit 7 for x = 0 and bit 0 for x = 7 within byte x / 8.
            if (!inside) row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
        }
        s += row;
    }
    return s;
}

// An 8-bit w x h soft mask: a radial ramp.
std::string rampMask(int w, int h)
{
    std::string s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // dx and dy are the pixel centre's offset from the image centre as fractions of the
            // size, each within -0.5..0.5.
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            // Doubling makes d equal to 1 at the middle of each edge. The clamp keeps the corners,
            // whose unclamped d reaches about 1.41, at 1 rather than going negative.
            const double d = std::min(1.0, std::sqrt(dx * dx + dy * dy) * 2);
            // The value runs from close to 255 at the centre down to 0 at the edges and corners,
            // so the soft mask fades the image out towards its border.
            s.push_back(char(int(255 * (1 - d))));
        }
    return s;
}

// High byte first, because 16-bit mesh coordinates are read from the stream most significant bit
// first.
std::string be16(int v) { return std::string{char((v >> 8) & 255), char(v & 255)}; }

// One vertex of a mesh shading with 16-bit coordinates over [0 200] and
// 8-bit RGB.
std::string meshVertex(int flag, double x, double y, int r, int g, int b, bool withFlag = true)
{
    std::string s;
    // Free-form triangle and patch meshes carry a flag byte before each vertex. A lattice (type 5)
    // has none, so its callers pass withFlag false.
    if (withFlag) s.push_back(char(flag));
    // Coordinates in 0..200 are scaled onto the 16-bit range that the streams' /Decode [0 200 ...]
    // maps back. The result is truncated: x = 100 becomes int(32767.5) = 32767, a hair under 100
    // after decoding.
    s += be16(int(x / 200 * 65535)) + be16(int(y / 200 * 65535));
    s.push_back(char(r));
    s.push_back(char(g));
    s.push_back(char(b));
    return s;
}

// Coordinates alone, for patch control points, whose colours follow all the points rather than
// each vertex.
std::string meshPoint(double x, double y) { return be16(int(x / 200 * 65535)) + be16(int(y / 200 * 65535)); }

// Reasons shared by several rows below. A row that carries one of these is held only to rendering,
// not to agreement.
const char* const kPixelTriangles =
    "mesh triangles are filled on whole pixels without anti-aliasing, pdftoppm anti-aliases their edges";
const char* const kCoarsePatches =
    "patches become 8 triangles each (one split each way), pdftoppm subdivides until flat";

const char* const kStrokeAdjust =
    "thin-line mode: pdftoppm's stroke adjustment snaps the edges of axis-aligned strokes to whole pixels, "
    "strokes here keep their exact anti-aliased edges";

const char* const kTileOffset =
    "pdftoppm places pattern tiles one device pixel below their exact lattice position (its tile image is "
    "placed by the image edge rules), which shifts every sharp cell edge by a pixel";

// A five-pointed star drawn in one sweep, so the central pentagon is wound twice. The nonzero rule
// fills it and the even-odd rule leaves it empty, which is what tells fill_nonzero from
// fill_evenodd and clip_nonzero from clip_evenodd.
const char* const kStar = "100 190 m 147 45 l 24 135 l 176 135 l 53 45 l h ";

std::vector<PageCase> pageCases()
{
    // One row per feature, grouped as paths, images, transparency, shadings and tiling patterns.
    // Each row's name becomes its test name, so names must stay unique.
    std::vector<PageCase> v;
    // ---- paths
    v.push_back({"fill_nonzero", std::string("0.8 0.1 0.1 rg ") + kStar + "f", "", {}, nullptr});
    v.push_back({"fill_evenodd", std::string("0.1 0.5 0.1 rg ") + kStar + "f*", "", {}, nullptr});
    // The last two strokes are 0.2 units long. The first nearly vanishes, so its round caps make a
    // disc about 16 wide; the second has square caps, so its mark is a square of about 16 by 16.2.
    v.push_back({"caps",
                 "0 0 0.6 RG 16 w 0 J 40 40 m 160 40 l S 1 J 40 100 m 160 100 l S 2 J 40 160 m 160 160 l S "
                 "1 J 30 30 m 30.2 30.1 l S 2 J 170 30 m 170 30.2 l S",
                 "", {}, kStrokeAdjust});
    // Same caps on slanted lines; stroke adjustment only snaps axis-aligned strokes, so this row
    // must agree.
    v.push_back({"caps_diagonal",
                 "0 0 0.6 RG 16 w 0 J 30 20 m 90 80 l S 1 J 30 80 m 90 140 l S 2 J 30 140 m 90 200 l S "
                 "0 J 110 30 m 180 50 l S",
                 "", {}, nullptr});
    v.push_back({"joins",
                 "0.2 0.2 0.7 RG 14 w 0 j 20 40 m 60 90 l 100 40 l S 1 j 110 40 m 150 90 l 190 40 l S "
                 "2 j 60 120 m 100 180 l 140 120 l S",
                 "", {}, nullptr});
    // The apex of 20 20 → 50 180 → 80 20 has a half-angle of atan(30/160) ≈ 10.6°, a miter length
    // ratio of 1 / sin(10.6°) ≈ 5.4. Under limit 10 it stays mitered. Under 1.5 it exceeds the
    // limit, the case whose handling differs.
    v.push_back({"miter_limit",
                 "0 0.4 0 RG 10 w 0 j 10 M 20 20 m 50 180 l 80 20 l S 1.5 M 120 20 m 150 180 l 180 20 l S", "", {},
                 "the stroker cuts a miter at the limit (its own rule) where pdftoppm bevels it"});
    // Every join stays within its limit, so both renderers must miter alike. The first apex has a
    // ratio ≈ 5.4 < 10. The second, 120 20 → 150 120 → 180 20, has a half-angle of atan(30/100) ≈
    // 16.7°, a ratio ≈ 3.5 < 4. The third uses a bevel join.
    v.push_back({"miter_within_limit",
                 "0 0.4 0 RG 10 w 0 j 10 M 20 20 m 50 150 l 80 20 l S 4 M 120 20 m 150 120 l 180 20 l S 2 j "
                 "20 180 m 100 160 l 180 180 l S",
                 "", {}, nullptr});
    // Covers a phase shifting into the first dash (5 into [12 6]), zero-length dashes with round
    // caps becoming dots, an uneven pattern with a phase running round a corner, a one-element
    // array (8 on, 8 off) and a dashed rectangle.
    v.push_back({"dashes",
                 "0 0 0 RG 6 w [12 6] 0 d 20 30 m 180 30 l S [12 6] 5 d 20 60 m 180 60 l S 1 J [0 12] 0 d "
                 "20 90 m 180 90 l S 0 J [20 4 4 4] 3 d 20 120 m 180 120 l 180 190 l S "
                 "[8] 0 d 100 160 60 20 re S",
                 "", {}, kStrokeAdjust});
    v.push_back({"dashes_diagonal",
                 "0.2 0.2 0.8 RG 5 w [24 10] 0 d 20 20 m 180 60 l S [24 10] 9 d 20 70 m 180 110 l S 1 J [0 16] 0 d "
                 "20 120 m 180 160 l S 0 J [30 8 6 8] 5 d 20 150 m 180 190 l S",
                 "", {}, nullptr});
    // The dash lengths are measured along a cubic Bézier, not along straight segments.
    v.push_back({"dashed_curve",
                 "0.5 0 0.5 RG 4 w [10 5] 2 d 20 20 m 20 180 180 180 180 20 c S", "", {}, nullptr});
    // The red square is drawn after Q, so it shows only if the star clip was restored with the
    // graphics state.
    v.push_back({"clip_nonzero",
                 std::string("q ") + kStar + "W n 0 0 0.8 rg 0 0 200 200 re f Q 1 0 0 rg 0 0 20 20 re f", "", {},
                 nullptr});
    v.push_back({"clip_evenodd", std::string("q ") + kStar + "W* n 0.8 0.4 0 rg 0 0 200 200 re f Q", "", {},
                 nullptr});
    // There is no q: the rectangle clip stays in force for the red fill, which covers the stroke's
    // inner half and leaves a blue ring 10 units wide just outside the rectangle.
    v.push_back({"clip_then_stroke",
                 // W S strokes the whole line; the clip applies afterwards.
                 "0 0 1 RG 20 w 40 40 120 120 re W S 1 0 0 rg 0 0 200 200 re f", "", {}, nullptr});
    // W f both fills the rectangle and clips to it. The green square after Q must show unclipped.
    v.push_back({"clip_and_fill_in_group", "q 30 30 140 140 re W f Q 0 1 0 rg 60 60 20 20 re f", "", {}, nullptr});
    // The inner block halves the scale on top of the outer translation, so its 160-unit square
    // covers 80 page units. After each Q the colour and CTM revert: green uses only the 20 20
    // shift, and grey uses none.
    v.push_back({"nested_q",
                 "q 1 0 0 1 20 20 cm 0.7 0 0 rg 0 0 80 80 re f q 0.5 0 0 0.5 80 80 cm 0 0 0.7 rg 0 0 160 160 re f "
                 "Q 0 0.6 0 rg 100 0 60 60 re f Q 0.5 g 0 150 50 50 re f",
                 "", {}, nullptr});
    // Uses all three curve operators (c with two control points; v taking the current point as the
    // first; y taking the end point as the second), then B fills by nonzero and strokes.
    v.push_back({"curves",
                 "0.9 0.6 0.1 rg 0 0 0 RG 3 w 20 100 m 20 190 100 190 100 100 c 150 30 190 80 v 190 10 100 10 y h "
                 "B",
                 "", {}, nullptr});
    // The first block rotates by 30° about 100 0 and clips to the turned square. The second shears
    // x by 0.4 y, so the stroked rectangle comes out a parallelogram.
    v.push_back({"rotated_clip_and_fill",
                 "q 0.866 0.5 -0.5 0.866 100 0 cm 0 0 120 120 re W n 0.3 0.3 0.9 rg 0 0 200 200 re f Q "
                 "q 1 0 0.4 1 0 0 cm 0 0 0 RG 2 w 20 140 60 40 re S Q",
                 "", {}, nullptr});
    // Grey, then CMYK yellow, cyan and a four-ink mix, so each quadrant tests one device colour
    // conversion.
    v.push_back({"device_colours",
                 "0.3 g 0 0 100 100 re f 0 0 1 0 k 100 0 100 100 re f 1 0 0 0 k 0 100 100 100 re f "
                 "0.2 0.6 0.3 0.1 k 100 100 100 100 re f",
                 "", {}, nullptr});
    // A zero width asks for the thinnest line the device can draw, and 0.1 units is well under a
    // pixel at both resolutions.
    v.push_back({"hairlines",
                 "0 w 0 0 0 RG 10 10 m 190 30 l S 10 50 m 190 50 l S 0.1 w 10 80 m 190 120 l S", "", {},
                 kStrokeAdjust});
    // ca applies to the blue fill and CA to the green stroke, so the stroke is fainter than the
    // overlap of the squares.
    v.push_back({"alpha_constants",
                 "1 0 0 rg 20 20 120 120 re f /G1 gs 0 0 1 rg 60 60 120 120 re f 0 1 0 RG 12 w 20 180 m 180 20 l S",
                 "/ExtGState << /G1 << /ca 0.5 /CA 0.3 >> >>", {}, nullptr});
    // The Separation tint runs from white to 0 0.5 0.2 through a type 2 function. The DeviceN
    // tints go to object 5, a type 4 function that pushes two zeros after its two inputs, so Cyan
    // and Magenta land directly in C and M with Y = K = 0.
    v.push_back({"separation_colour",
                 "/CS0 cs 0.7 scn 20 20 160 70 re f /CS1 cs 0.3 0.9 scn 20 110 160 70 re f",
                 "/ColorSpace << /CS0 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
                 "/C1 [0 0.5 0.2] /N 1 >>] /CS1 [/DeviceN [/Cyan /Magenta] /DeviceCMYK 5 0 R] >>",
                 {stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 0 }")}, nullptr});

    // ---- images
    const std::string rgb8 = samples(8, 8, 3);
    // 8 samples over 160 units give each sample 20 device pixels at 72 dpi.
    v.push_back({"image_rgb_upscaled", "q 160 0 0 160 20 20 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                         rgb8)},
                 nullptr});
    // 300 samples into 100 units means each device pixel covers 3 samples at 72 dpi and about 1.44
    // at 150 dpi. Cell 1000 keeps every channel smooth.
    v.push_back({"image_rgb_downscaled", "q 100 0 0 100 50 50 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         samples(300, 300, 3, 1000))},
                 nullptr});
    // Same reduction as above, but cell 40 gives the blue channel hard checker edges.
    v.push_back({"image_downscaled_sharp_edges", "q 100 0 0 100 50 50 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         samples(300, 300, 3, 40))},
                 "reduction filters: pdftoppm averages whole-sample boxes, the smooth scaler uses its cubic taps at "
                 "fractional positions, so sharp edges fall on different mixes"});
    // The matrix is a 30° rotation scaled to 100 units, so the 16 x 12 samples land turned and
    // enlarged.
    v.push_back({"image_gray_rotated", "q 86.6 50 -50 86.6 100 20 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 16 /Height 12 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8",
                         samples(16, 12, 1, 1000))},
                 "upscaled rotated images: pdftoppm first enlarges the image by replicating whole samples and then "
                 "samples that, so sample boundaries fall up to a pixel away from exact ones"});
    // Four components per sample, so the samples' fourth channel, a diagonal ramp, feeds K.
    v.push_back({"image_cmyk", "q 160 0 0 120 20 40 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 10 /Height 6 /ColorSpace /DeviceCMYK "
                         "/BitsPerComponent 8",
                         samples(10, 6, 4))},
                 nullptr});
    // /Decode [1 0] reverses the grey ramp: sample 0 is drawn white and 255 black.
    v.push_back({"image_decode_inverted", "q 160 0 0 160 20 20 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Decode [1 0]",
                         samples(8, 8, 1))},
                 nullptr});
    // The disc is painted in the current fill colour set before q. Pixels outside it leave the
    // white page.
    v.push_back({"image_mask_stencil", "0.1 0.5 0.8 rg q 160 0 0 160 20 20 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 32 /Height 32 /ImageMask true /BitsPerComponent 1",
                         discBits(32, 32))},
                 nullptr});
    // Inline images use the abbreviated keys; the 16 raw grey bytes sit between ID and the newline
    // before EI.
    v.push_back({"image_inline", "q 120 0 0 120 40 40 cm BI /W 4 /H 4 /CS /G /BPC 8 ID " + samples(4, 4, 1) +
                                     "\nEI Q",
                 "", {}, nullptr});
    // The blue band is drawn first, so where the radial mask falls off towards the image edges the
    // band shows through.
    v.push_back({"image_smask", "0 0 1 rg 0 90 200 20 re f q 160 0 0 160 20 20 cm /Im Do Q",
                 "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /SMask 6 0 R",
                         samples(16, 16, 3)),
                  stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8",
                         rampMask(16, 16))},
                 nullptr});
    // Object 6 is a 1-bit stencil: the image shows only inside the disc, with the band visible
    // around it.
    v.push_back({"image_stencil_mask_entry", "0 0 1 rg 0 90 200 20 re f q 160 0 0 160 20 20 cm /Im Do Q",
                 "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Mask 6 0 R",
                         samples(16, 16, 3)),
                  stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true /BitsPerComponent 1",
                         discBits(16, 16))},
                 nullptr});
    // The colour key ranges mask samples whose R is in 0..255, G in 0..255 and B in 200..255.
    // Since blue is the 230/30 checkerboard, every 230 square becomes transparent and the band
    // shows through.
    v.push_back({"image_colour_key", "0 0 1 rg 0 90 200 20 re f q 160 0 0 160 20 20 cm /Im Do Q",
                 "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Mask [0 255 0 255 200 255]",
                         samples(8, 8, 3))},
                 nullptr});
    // The star clip is set before the image is drawn, so the image shows only within the star's
    // filled parts.
    v.push_back({"image_in_clip", std::string("q ") + kStar + "W n 180 0 0 180 10 10 cm /Im Do Q",
                 "/XObject << /Im 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                         rgb8)},
                 nullptr});

    // ---- transparency
    const std::string discForm = "0 0 0 rg 100 160 m 133 160 160 133 160 100 c 160 67 133 40 100 40 c "
                                 "67 40 40 67 40 100 c 40 133 67 160 100 160 c f";
    // The group's content is composited first, so the blue square covers the red one inside the
    // group. The whole group is then painted at ca 0.5 over the yellow band, and the overlap shows
    // as half-strength blue, not a red and blue mix.
    v.push_back({"transparency_group",
                 "0.9 0.9 0.2 rg 0 0 200 100 re f /G1 gs /Fm Do",
                 "/XObject << /Fm 5 0 R >> /ExtGState << /G1 << /ca 0.5 >> >>",
                 {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                         "1 0 0 rg 20 20 120 120 re f 0 0 1 rg 60 60 120 120 re f")},
                 nullptr});
    // The form's fill spans -50..150 but is cut to its /BBox 0..100, then scaled by 0.8 and
    // shifted by 10. The first instance covers 10..90 page units, the second the same moved by 60.
    v.push_back({"form_matrix_bbox", "/Fm Do q 1 0 0 1 60 60 cm /Fm Do Q", "/XObject << /Fm 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [0.8 0 0 0.8 10 10]",
                         "0.2 0.6 0.9 rg -50 -50 200 120 re f 0 0 0 RG 4 w 0 0 m 100 100 l S")},
                 nullptr});
    // Only the disc's alpha counts, not its black colour. The red page-wide fill shows inside the
    // disc, and the blue band stays visible everywhere else.
    v.push_back({"alpha_soft_mask",
                 "0 0 1 rg 0 80 200 40 re f /SM gs 1 0 0 rg 0 0 200 200 re f",
                 "/ExtGState << /SM << /SMask << /S /Alpha /G 5 0 R >> >> >>",
                 {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                         discForm)},
                 nullptr});
    // Grey levels 1, 0.5 and 0.25 become mask values. Outside the painted areas the mask reads the
    // default black backdrop, so the red fill is hidden there.
    v.push_back({"luminosity_soft_mask",
                 "0 0 1 rg 0 80 200 40 re f /SM gs 0.8 0 0 rg 0 0 200 200 re f",
                 "/ExtGState << /SM << /SMask << /S /Luminosity /G 5 0 R >> >> >>",
                 {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                         "/CS /DeviceRGB >>",
                         "1 g 20 20 80 160 re f 0.5 g 100 20 80 160 re f 0.25 g 60 60 80 80 re f")},
                 nullptr});
    // /BC [0.6] sets the backdrop luminosity. The green fill comes out at 60% outside the white
    // square and at full strength inside it.
    v.push_back({"luminosity_soft_mask_backdrop",
                 "/SM gs 0 0.5 0 rg 0 0 200 200 re f",
                 "/ExtGState << /SM << /SMask << /S /Luminosity /G 5 0 R /BC [0.6] >> >> >>",
                 {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                         "/CS /DeviceGray >>",
                         "1 g 40 40 120 120 re f")},
                 nullptr});

    // ---- shadings
    v.push_back({"shading_axial", "/Sh sh", "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB "
                                            "/Coords [20 20 180 160] /Function << /FunctionType 2 /Domain [0 1] "
                                            "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >>",
                 {}, nullptr});
    // The start circle is centred at 100 100 with radius 10 and the end at 110 110 with radius 90.
    // With the start not extended, the inside of the small circle stays unpainted. The rectangle
    // clip limits the extended end.
    v.push_back({"shading_radial", "q 20 20 160 160 re W n /Sh sh Q",
                 "/Shading << /Sh << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 10 110 110 90] "
                 "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> /Extend [false true] "
                 ">> >>",
                 {}, nullptr});
    // A 2 x 2 sampled function with three 8-bit outputs. The /Matrix maps the unit domain onto
    // 20..180 on both axes.
    v.push_back({"shading_function", "/Sh sh",
                 "/Shading << /Sh << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
                 "/Matrix [160 0 0 160 20 20] /Function 5 0 R >> >>",
                 {stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8",
                         std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12))},
                 "pdftoppm paints one more pixel column and row past the domain's far edges"});
    {
        // The first three vertices, flag 0, form one triangle. The fourth has flag 2, which under
        // the type 4 rules builds a triangle from the first and third vertices of the previous
        // triangle plus the new one.
        std::string mesh = meshVertex(0, 20, 20, 255, 0, 0) + meshVertex(0, 180, 40, 0, 255, 0) +
                           meshVertex(0, 90, 180, 0, 0, 255) + meshVertex(2, 190, 190, 255, 255, 0);
        v.push_back({"shading_free_triangles", "/Sh sh", "/Shading << /Sh 5 0 R >>",
                     {stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                             "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]",
                             mesh)},
                     kPixelTriangles});
    }
    {
        // A 3 x 3 lattice of vertices read row by row. The middle column is raised by 20 so the
        // triangles differ in shape. Colours step with row and column; the last vertex is 240 240
        // 55.
        std::string mesh;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                mesh += meshVertex(0, 20 + col * 80, 20 + row * 80 + (col == 1 ? 20 : 0), row * 120, col * 120,
                                   255 - row * 100, false);
        v.push_back({"shading_lattice", "/Sh sh", "/Shading << /Sh 5 0 R >>",
                     {stream("/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                             "/VerticesPerRow 3 /Decode [0 200 0 200 0 1 0 1 0 1]",
                             mesh)},
                     kPixelTriangles});
    }
    {
        // One Coons patch: 12 boundary points, 4 corner colours.
        const double pts[12][2] = {{20, 20}, {20, 80}, {40, 140}, {20, 180}, {80, 200}, {140, 160}, {180, 180},
                                   {160, 120}, {190, 60}, {180, 20}, {120, 40}, {60, 0}};
        // The patch starts with flag 0, which requires all 12 boundary points and all 4 corner
        // colours to follow.
        std::string patch(1, '\0');
        for (auto& p : pts) patch += meshPoint(p[0], p[1]);
        const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
        for (auto& c : colours) patch += std::string{char(c[0]), char(c[1]), char(c[2])};
        v.push_back({"shading_coons", "/Sh sh", "/Shading << /Sh 5 0 R >>",
                     {stream("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                             "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]",
                             patch)},
                     kCoarsePatches});
        // The same as a tensor patch with its four inner points.
        std::string tensor(1, '\0');
        // The same flag and 12 boundary points as the Coons patch, so the two rows differ only in
        // the inner points.
        for (auto& p : pts) tensor += meshPoint(p[0], p[1]);
        const double inner[4][2] = {{70, 70}, {70, 130}, {130, 130}, {130, 70}};
        for (auto& p : inner) tensor += meshPoint(p[0], p[1]);
        for (auto& c : colours) tensor += std::string{char(c[0]), char(c[1]), char(c[2])};
        v.push_back({"shading_tensor", "/Sh sh", "/Shading << /Sh 5 0 R >>",
                     {stream("/ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                             "/BitsPerFlag 8 /Decode [0 200 0 200 0 1 0 1 0 1]",
                             tensor)},
                     kCoarsePatches});
    }
    // Three one-output functions, one per RGB channel. The third uses exponent 2, so blue follows
    // a curve rather than a straight ramp.
    v.push_back({"shading_function_array", "/Sh sh",
                 "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 40 180 160] /Function "
                 "[<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] "
                 "/C0 [0.9] /C1 [0.1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.6] /N 2 >>] "
                 "/Extend [true true] >> >>",
                 {}, nullptr});
    // A transparency group whose only content is a shading clipped to its
    // /BBox: the group is made over that box.
    v.push_back({"shading_in_transparency_group", "0.9 0.9 0.2 rg 0 0 200 200 re f /Fm Do",
                 "/XObject << /Fm 5 0 R >>",
                 {stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                         "/Resources << /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 160 0] "
                         "/BBox [30.4 50.4 169.6 139.6] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
                         "/N 1 >> /Extend [true true] >> >> >>",
                         "/Sh sh")},
                 nullptr});
    // The pattern's shading runs along x in pattern space, shifted 10 units by its /Matrix. b
    // closes the triangle, fills it with the shading and strokes it in black.
    v.push_back({"shading_pattern_fill", "/Pattern cs /P0 scn 0 0 0 RG 20 20 m 180 40 l 100 180 l h b",
                 "/Pattern << /P0 << /PatternType 2 /Matrix [1 0 0 1 10 0] /Shading << /ShadingType 2 "
                 "/ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] "
                 "/C0 [0 1 0] /C1 [1 0 1] /N 1 >> >> >> >>",
                 {}, nullptr});
    // ---- tiling patterns
    const std::string checker = "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f";
    // Each 20-unit cell has a red square at its lower left and a blue one at its upper right, a
    // checkerboard whose every cell edge shows the offset described in kTileOffset.
    v.push_back({"pattern_coloured", "/Pattern cs /P scn 20 20 160 160 re f", "/Pattern << /P 5 0 R >>",
                 {stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                         "/Resources << >>",
                         checker)},
                 kTileOffset});
    // The steps exceed the 20-unit box, leaving gaps between cells. The 1.5 scale makes the page
    // spacing 48 by 42 units.
    v.push_back({"pattern_spaced_scaled", "/Pattern cs /P scn 10 10 m 190 30 l 120 190 l h f",
                 "/Pattern << /P 5 0 R >>",
                 {stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 32 /YStep 28 "
                         "/Matrix [1.5 0 0 1.5 3 5] /Resources << >>",
                         checker)},
                 nullptr});
    // With PaintType 2 the colour comes from the operands before the pattern name in the
    // /Pattern-over-DeviceRGB space. The matrix rotates cells by about 36.9° (cos 0.8, sin 0.6).
    // The final stroke is plain black.
    v.push_back({"pattern_uncoloured_rotated",
                 "/CsP cs 0.1 0.6 0.2 /P scn 20 20 160 160 re f /CsP cs 0.8 0.2 0.2 /P scn 0 0 0 RG 14 w "
                 "30 100 m 170 110 l S",
                 "/ColorSpace << /CsP [/Pattern /DeviceRGB] >> /Pattern << /P 5 0 R >>",
                 {stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 18 18] /XStep 20 /YStep 24 "
                         "/Matrix [0.8 0.6 -0.6 0.8 0 0] /Resources << >>",
                         "0 0 m 16 0 l 8 14 l h f")},
                 kTileOffset});
    // The box is 30 wide on a 20 step, so neighbouring cells overlap by 10 units, and the order in
    // which cells are painted decides what shows in the overlaps.
    v.push_back({"pattern_overlapping_cells", "/Pattern cs /P scn 0 0 200 200 re f", "/Pattern << /P 5 0 R >>",
                 {stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 30 30] /XStep 20 /YStep 20 "
                         "/Resources << >>",
                         "0.9 0.7 0.1 rg 0 0 m 30 0 l 0 30 l h f 0.1 0.3 0.8 rg 20 20 10 10 re f")},
                 kTileOffset});
    return v;
}

// Test names only in gtest's messages.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// It carries no state of its own; each test reads its row through GetParam.
class PdftoppmCompare : public ::testing::TestWithParam<PageCase> {};

TEST_P(PdftoppmCompare, AgreesAt72And150Dpi)
{
    const PageCase& c = GetParam();
    // The page is assembled from the row's content, resources and extra objects. The divergence
    // reason, or null, selects between the agreement check and the rendering-only one.
    checkAgainstPdftoppm(c.name, onePage(c.content, c.resources, c.extra), c.divergence);
}

// Row names become gtest test names, which may hold only letters, digits and underscores and must
// be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Pages, PdftoppmCompare, ::testing::ValuesIn(pageCases()),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

}  // namespace
