/* Renders glyphs with FreeType alone, one request per line on standard
 * input, as an oracle for the engine's glyph rendering:
 *   fill GID WIDTH a b c d e f     render, then thicken by WIDTH when > 0
 *   stroke GID RADIUS a b c d e f  stroke both borders, then to a bitmap
 *   bbox GID                       glyph metrics at 1024 pixels per em
 * The face is set to 1024 pixels per em with the transform (a..d x 64 in
 * 16.16, e, f x 64 in 26.6) and loaded unhinted, without bitmaps. A bitmap
 * is printed as "LEFT TOP WIDTH ROWS HEX" with its rows top first; metrics
 * as "BX BY W H" in 26.6 units; a failure as "error CODE".
 * Usage: ft_glyph FONT < requests */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <stdio.h>
#include <string.h>

static void printBitmap(const FT_Bitmap* bm, int left, int top)
{
    printf("%d %d %u %u ", left, top, bm->width, bm->rows);
    for (unsigned r = 0; r < bm->rows; ++r) {
        const unsigned char* row = bm->buffer + (long)r * bm->pitch;
        for (unsigned x = 0; x < bm->width; ++x) printf("%02x", row[x]);
    }
    printf("\n");
}

int main(int argc, char** argv)
{
    FT_Library library;
    FT_Face face;
    char mode[16];
    if (argc != 2 || FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) return 1;
    while (scanf("%15s", mode) == 1) {
        unsigned gid;
        long width = 0;
        double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        FT_Error err;
        if (strcmp(mode, "bbox") == 0) {
            if (scanf("%u", &gid) != 1) return 2;
            FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
            err = FT_Load_Glyph(face, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM);
            if (err) {
                printf("error %d\n", err);
            } else {
                const FT_Glyph_Metrics* m = &face->glyph->metrics;
                printf("%ld %ld %ld %ld\n", (long)m->horiBearingX, (long)m->horiBearingY, (long)m->width,
                       (long)m->height);
            }
            continue;
        }
        if (scanf("%u %ld %lf %lf %lf %lf %lf %lf", &gid, &width, &a, &b, &c, &d, &e, &f) != 8) return 2;
        FT_Matrix matrix = {(FT_Fixed)(a * 64), (FT_Fixed)(c * 64), (FT_Fixed)(b * 64), (FT_Fixed)(d * 64)};
        FT_Vector delta = {(FT_Pos)(e * 64), (FT_Pos)(f * 64)};
        FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
        FT_Set_Transform(face, &matrix, &delta);
        err = FT_Load_Glyph(face, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        if (err) {
            printf("error %d\n", err);
            continue;
        }
        if (strcmp(mode, "stroke") == 0) {
            FT_Stroker stroker;
            FT_Glyph glyph;
            FT_Stroker_New(library, &stroker);
            FT_Stroker_Set(stroker, width, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, 0xA0000);
            FT_Get_Glyph(face->glyph, &glyph);
            FT_Glyph_Stroke(&glyph, stroker, 1);
            FT_Stroker_Done(stroker);
            err = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, NULL, 1);
            if (err) {
                printf("error %d\n", err);
            } else {
                FT_BitmapGlyph bg = (FT_BitmapGlyph)glyph;
                printBitmap(&bg->bitmap, bg->left, bg->top);
            }
            FT_Done_Glyph(glyph);
        } else {
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            if (width > 0) FT_Bitmap_Embolden(library, &face->glyph->bitmap, width, width);
            printBitmap(&face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
