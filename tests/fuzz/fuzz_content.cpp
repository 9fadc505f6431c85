// libFuzzer target: interprets the input as a page's content stream against
// a fixed set of resources (forms that draw each other and themselves, a
// graphics-state dictionary whose soft mask selects it again, an image,
// optional-content properties, a simple font and composite fonts written
// horizontally and vertically). Byte 0 chooses skipGraphics; the rest is the
// content. The display tree is then written back as a content stream, and
// that stream is interpreted again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "content/cs_interpreter.h"
#include "content/writer.h"
#include "document/pdf_doc.h"
#include "file/file.h"
#include "resources/fonts/font_engine.h"
#include "streams/stream.h"
#include "fuzz_interpret.h"
#include "support/pdf_builder.h"

namespace {

using test_support::streamObject;

std::string composite(const std::string& encoding, const std::string& metrics)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /" + encoding +
           " /DescendantFonts [ << /Subtype /CIDFontType2 /BaseFont /NanumGothic /CIDSystemInfo << /Registry "
           "(Adobe) /Ordering (Identity) >> /FontDescriptor << /Type /FontDescriptor /FontName /NanumGothic "
           "/Flags 4 /FontBBox [0 -200 1000 900] >> " +
           metrics + " >> ] >>";
}

struct Fixture {
    std::string bytes;
    Pdf_Document doc;
    Gf_DictR resources;

    Fixture()
    {
        const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
        bytes = test_support::classicPdf(
            {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R >>",
                "<< /XObject << /A 5 0 R /B 6 0 R /Im 7 0 R >> /ExtGState << /GS 8 0 R >> "
                "/Properties << /L 9 0 R >> /Font << /F1 11 0 R /F2 12 0 R /F3 13 0 R >> >>",
                streamObject("q 0 0 5 5 re f /B Do /A Do Q", form + "/Resources 4 0 R"),
                streamObject("/A Do /B Do /GS gs", form + "/Resources 4 0 R /Matrix [2 0 0 2 1 1]"),
                streamObject("\xff", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                               "/ColorSpace /DeviceGray"),
                "<< /Type /ExtGState /CA 0.5 /LW 3 /SMask << /S /Alpha /G 10 0 R >> >>",
                "<< /Type /OCG /Name (L) >>",
                streamObject("/GS gs 0 0 1 1 re f", form + "/Group << /S /Transparency >> /Resources 4 0 R"),
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 30 /LastChar 40 "
                "/Widths [0 -5 250 300 1000000000 500 600 700 800 900 1000] >>",
                composite("Identity-V", "/W2 [1 [1000 500 880] 5 9 -1000 500 880] /W [0 100 600]"),
                composite("Identity-H", "/W [1 [500 600] 10 20 700] /DW 1000"),
            },
            "/Root 1 0 R");
        doc.load(new streams::MemoryInputStream(bytes.data(), bytes.size()), "");
        if (doc.getFile()) resources = doc.getFile()->resolve(Gf_RefR(4, 0)).asDict();
        // The fonts load once, before the first input: the font search keeps
        // what it allocates for the life of the process.
        if (Pdf_File* file = doc.getFile())
            for (int font = 11; font <= 13; ++font) {
                try {
                    file->resourceManager->takeFont(file, Gf_RefR(font, 0), true);
                } catch (...) {
                }
            }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = [] {
        pdf_InstallContentInterpreter();
        initEngine();
        return new Fixture;
    }();
    if (size < 1 || !fixture->doc.getFile()) return 0;
    Pdf_ContentInterpreter interpreter;
    fuzzInterpret(fixture->doc, fixture->resources, data + 1, size - 1, data[0] & 1, interpreter);
    Gf_GroupNode* root = interpreter.displayList()->root;
    root->bounds(Gf_Matrix());
    std::string written;
    pdf_WriteContentStream(written, interpreter.displayList());
    Pdf_ContentInterpreter again;
    fuzzInterpret(fixture->doc, fixture->resources, reinterpret_cast<const uint8_t*>(written.data()),
                  written.size(), false, again);
    return 0;
}
