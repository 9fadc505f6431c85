/* Prints the advance of UTF-8 text set at a size in a font, summed from
 * FreeType's unscaled glyph advances: ft_advances FONT SIZE TEXT. An oracle
 * for the width measurements of the font tests. */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <stdlib.h>

static unsigned long nextCodePoint(const unsigned char** p)
{
    const unsigned char* s = *p;
    unsigned long c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3F >> more;
    while (more-- > 0 && (*s & 0xC0) == 0x80) c = c << 6 | (*s++ & 0x3F);
    *p = s;
    return c;
}

int main(int argc, char** argv)
{
    FT_Library library;
    FT_Face face;
    if (argc != 4 || FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) return 1;
    double size = atof(argv[2]), sum = 0;
    const unsigned char* p = (const unsigned char*)argv[3];
    while (*p) {
        FT_UInt gid = FT_Get_Char_Index(face, nextCodePoint(&p));
        if (gid && FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE) == 0)
            sum += (double)face->glyph->advance.x * size / face->units_per_EM;
    }
    printf("%.6f\n", sum);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
