// The tables are written as runs: a first code and the names of the codes
// that follow it, separated by spaces, "-" standing for a code without glyph.
#include "resources/fonts/base_encodings.h"

#include <cstring>

namespace {

// A stretch of consecutive codes: the n-th name of names goes to code first + n.
struct Run {
    // Code of the run's first name.
    int first;
    // Names that would fall past code 255 are ignored by the loader.
    const char* names;
};

// The printable ASCII names, from space at 32 to asciitilde at 126. Both WinAnsi and MacRoman
// start with this run at 32.
const char kAscii[] =
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright asterisk plus "
    "comma hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal "
    "greater question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash "
    "bracketright asciicircum underscore grave a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft "
    "bar braceright asciitilde";

// The second run continues without gaps from 127 to 255, e.g. 127 bullet, 128 Euro, 129 bullet,
// 130 quotesinglbase. Codes 0 to 31 are covered by no run and stay empty.
const Run kWinAnsi[] = {
    {32, kAscii},
    {127,
     "bullet Euro bullet quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex perthousand "
     "Scaron guilsinglleft OE bullet Zcaron bullet bullet quoteleft quoteright quotedblleft quotedblright bullet "
     "endash emdash tilde trademark scaron guilsinglright oe bullet zcaron Ydieresis space exclamdown cent "
     "sterling currency yen brokenbar section dieresis copyright ordfeminine guillemotleft logicalnot hyphen "
     "registered macron degree plusminus twosuperior threesuperior acute mu paragraph periodcentered cedilla "
     "onesuperior ordmasculine guillemotright onequarter onehalf threequarters questiondown Agrave Aacute "
     "Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave Iacute "
     "Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute "
     "Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla "
     "egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute "
     "ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis"},
};

// The Macintosh symbols outside the Latin text set (notequal, infinity, the
// mathematical signs, Omega, lozenge, apple) have no code here.
const Run kMacRoman[] = {
    {32, kAscii},
    {128,
     "Adieresis Aring Ccedilla Eacute Ntilde Odieresis Udieresis aacute agrave acircumflex adieresis atilde "
     "aring ccedilla eacute egrave ecircumflex edieresis iacute igrave icircumflex idieresis ntilde oacute "
     "ograve ocircumflex odieresis otilde uacute ugrave ucircumflex udieresis dagger degree cent sterling "
     "section bullet paragraph germandbls registered copyright trademark acute dieresis - AE Oslash - "
     "plusminus - - yen mu - - - - - ordfeminine ordmasculine - ae oslash questiondown exclamdown logicalnot "
     "- florin - - guillemotleft guillemotright ellipsis space Agrave Atilde Otilde OE oe endash emdash "
     "quotedblleft quotedblright quoteleft quoteright divide - ydieresis Ydieresis fraction currency "
     "guilsinglleft guilsinglright fi fl daggerdbl periodcentered quotesinglbase quotedblbase perthousand "
     "Acircumflex Ecircumflex Aacute Edieresis Egrave Iacute Icircumflex Idieresis Igrave Oacute Ocircumflex "
     "- Ograve Uacute Ucircumflex Ugrave dotlessi circumflex tilde macron breve dotaccent ring cedilla "
     "hungarumlaut ogonek caron"},
};

// The first run ends with Tildesmall at 126, and the next run covers only 129 and 130. So 127, 128
// and 131 to 134 stay empty. Runs are applied in order, so where two runs overlap the later one
// wins.
const Run kMacExpert[] = {
    {32,
     "space exclamsmall Hungarumlautsmall centoldstyle dollaroldstyle dollarsuperior ampersandsmall Acutesmall "
     "parenleftsuperior parenrightsuperior twodotenleader onedotenleader comma hyphen period fraction "
     "zerooldstyle oneoldstyle twooldstyle threeoldstyle fouroldstyle fiveoldstyle sixoldstyle sevenoldstyle "
     "eightoldstyle nineoldstyle colon semicolon - threequartersemdash - questionsmall - - - - Ethsmall - - "
     "onequarter onehalf threequarters oneeighth threeeighths fiveeighths seveneighths onethird twothirds - - "
     "- - - - ff fi fl ffi ffl parenleftinferior - parenrightinferior Circumflexsmall hypheninferior "
     "Gravesmall Asmall Bsmall Csmall Dsmall Esmall Fsmall Gsmall Hsmall Ismall Jsmall Ksmall Lsmall Msmall "
     "Nsmall Osmall Psmall Qsmall Rsmall Ssmall Tsmall Usmall Vsmall Wsmall Xsmall Ysmall Zsmall colonmonetary "
     "onefitted rupiah Tildesmall"},
    {129, "asuperior centsuperior"},
    {135,
     "Aacutesmall Agravesmall Acircumflexsmall Adieresissmall Atildesmall Aringsmall Ccedillasmall Eacutesmall "
     "Egravesmall Ecircumflexsmall Edieresissmall Iacutesmall Igravesmall Icircumflexsmall Idieresissmall "
     "Ntildesmall Oacutesmall Ogravesmall Ocircumflexsmall Odieresissmall Otildesmall Uacutesmall Ugravesmall "
     "Ucircumflexsmall Udieresissmall - eightsuperior fourinferior threeinferior sixinferior eightinferior "
     "seveninferior Scaronsmall - centinferior twoinferior - Dieresissmall - Caronsmall osuperior fiveinferior - "
     "commainferior periodinferior Yacutesmall - dollarinferior - - Thornsmall - nineinferior zeroinferior "
     "Zcaronsmall AEsmall Oslashsmall questiondownsmall oneinferior Lslashsmall"},
    {201, "Cedillasmall"},
    {207, "OEsmall figuredash hyphensuperior"},
    {214, "exclamdownsmall - Ydieresissmall - onesuperior twosuperior threesuperior foursuperior fivesuperior "
          "sixsuperior sevensuperior ninesuperior zerosuperior - esuperior rsuperior tsuperior - - isuperior "
          "ssuperior dsuperior"},
    {241, "lsuperior Ogoneksmall Brevesmall Macronsmall bsuperior nsuperior msuperior commasuperior "
          "periodsuperior Dotaccentsmall Ringsmall"},
};

// Starts at 32 and again at 161. Codes not reached by the first run stay empty up to 160, as do
// codes 0 to 31.
const Run kSymbol[] = {
    {32,
     "space exclam universal numbersign existential percent ampersand suchthat parenleft parenright "
     "asteriskmath plus comma minus period slash zero one two three four five six seven eight nine colon "
     "semicolon less equal greater question congruent Alpha Beta Chi Delta Epsilon Phi Gamma Eta Iota theta1 "
     "Kappa Lambda Mu Nu Omicron Pi Theta Rho Sigma Tau Upsilon sigma1 Omega Xi Psi Zeta bracketleft therefore "
     "bracketright perpendicular underscore radicalex alpha beta chi delta epsilon phi gamma eta iota phi1 "
     "kappa lambda mu nu omicron pi theta rho sigma tau upsilon omega1 omega xi psi zeta braceleft bar "
     "braceright similar"},
    {161,
     "Upsilon1 minute lessequal fraction infinity florin club diamond heart spade arrowboth arrowleft arrowup "
     "arrowright arrowdown degree plusminus second greaterequal multiply proportional partialdiff bullet divide "
     "notequal equivalence approxequal ellipsis arrowvertex arrowhorizex carriagereturn aleph Ifraktur "
     "Rfraktur weierstrass circlemultiply circleplus emptyset intersection union propersuperset reflexsuperset "
     "notsubset propersubset reflexsubset element notelement angle gradient registerserif copyrightserif "
     "trademarkserif product radical dotmath logicalnot logicaland logicalor arrowdblboth arrowdblleft "
     "arrowdblup arrowdblright arrowdbldown lozenge angleleft registersans copyrightsans trademarksans "
     "summation parenlefttp parenleftex parenleftbt bracketlefttp bracketleftex bracketleftbt bracelefttp "
     "braceleftmid braceleftbt braceex - angleright integral integraltp integralex integralbt parenrighttp "
     "parenrightex parenrightbt bracketrighttp bracketrightex bracketrightbt bracerighttp bracerightmid "
     "bracerightbt"},
};

// Two runs like Symbol's. Its names are the font's own glyph names, used as they stand.
const Run kZapfDingbats[] = {
    {32,
     "space a1 a2 a202 a3 a4 a5 a119 a118 a117 a11 a12 a13 a14 a15 a16 a105 a17 a18 a19 a20 a21 a22 a23 a24 "
     "a25 a26 a27 a28 a6 a7 a8 a9 a10 a29 a30 a31 a32 a33 a34 a35 a36 a37 a38 a39 a40 a41 a42 a43 a44 a45 a46 "
     "a47 a48 a49 a50 a51 a52 a53 a54 a55 a56 a57 a58 a59 a60 a61 a62 a63 a64 a65 a66 a67 a68 a69 a70 a71 a72 "
     "a73 a74 a203 a75 a204 a76 a77 a78 a79 a81 a82 a83 a84 a97 a98 a99 a100"},
    {161,
     "a101 a102 a103 a104 a106 a107 a108 a112 a111 a110 a109 a120 a121 a122 a123 a124 a125 a126 a127 a128 "
     "a129 a130 a131 a132 a133 a134 a135 a136 a137 a138 a139 a140 a141 a142 a143 a144 a145 a146 a147 a148 "
     "a149 a150 a151 a152 a153 a154 a155 a156 a157 a158 a159 a160 a161 a163 a164 a196 a165 a192 a166 a167 "
     "a168 a169 a170 a171 a172 a173 a162 a174 a175 a176 a177 a178 a179 a193 a180 a199 a181 a200 a182 - a201 "
     "a183 a184 a197 a185 a194 a198 a186 a195 a187 a188 a189 a190 a191"},
};

// Links an encoding key to its runs and their number.
struct Table {
    const char* key;
    const Run* runs;
    size_t runCount;
};

// N is deduced from the array, so runCount always matches the length of the run array it points
// to.
template <size_t N>
constexpr Table table(const char* key, const Run (&runs)[N])
{
    return {key, runs, N};
}

// Keys are matched whole and case-sensitively, e.g. "WinAnsi" without "Encoding" matches nothing.
const Table kTables[] = {
    table("WinAnsiEncoding", kWinAnsi), table("MacRomanEncoding", kMacRoman),
    table("MacExpertEncoding", kMacExpert), table("Symbol", kSymbol), table("ZapfDingbats", kZapfDingbats),
};

}  // namespace

// Searches the five tables in order. On a match, names is rebuilt to 256 empty entries before the
// runs fill it, so nothing from a previous encoding survives.
bool loadBaseEncoding(const std::string& key, std::vector<std::string>& names)
{
    for (const Table& t : kTables) {
        if (key != t.key) continue;
        names.assign(256, std::string());
        for (size_t r = 0; r < t.runCount; ++r) {
            int code = t.runs[r].first;
            const char* p = t.runs[r].names;
            // Stops at the end of the text or at code 256, so a run reaching past 255 is cut
            // rather than written out of range.
            while (*p && code < 256) {
                // A name ends at the next space or at the end of the text, e.g. from "Euro bullet"
                // the first name has n = 4.
                const char* end = std::strchr(p, ' ');
                size_t n = end ? size_t(end - p) : std::strlen(p);
                // A lone "-" leaves the code's entry empty, but it still uses up a code.
                if (!(n == 1 && *p == '-')) names[size_t(code)].assign(p, n);
                ++code;
                p += n;
                // Skips exactly one separator. Two spaces in a row would produce an empty name
                // that still takes a code.
                if (*p == ' ') ++p;
            }
        }
        return true;
    }
    return false;
}
