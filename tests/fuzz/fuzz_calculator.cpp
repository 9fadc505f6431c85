// libFuzzer target: the input after its first byte is the text of a type 4
// function; the first byte chooses its input and output counts. The program
// is compiled through the file layer and evaluated at a few points.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "file/file.h"
#include "resources/function/function.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const int inputs = data[0] & 3;
    const int outputs = 1 + ((data[0] >> 2) & 3);
    const bool range = data[0] & 0x10;
    std::string program(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string domain = "[", rangeText = "[";
    for (int i = 0; i < inputs; ++i) domain += " -10 10";
    for (int j = 0; j < outputs; ++j) rangeText += " -100 100";
    std::string dict = "<< /FunctionType 4 /Domain " + domain + " ]" + (range ? " /Range " + rangeText + " ]" : "") +
                       " /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream";
    std::string bytes = test_support::classicPdf({"<< /Type /Catalog >>", dict}, "/Root 1 0 R");

    std::unique_ptr<Pdf_File> file(new Pdf_File());
    try {
        file->loadXref(new streams::MemoryInputStream(bytes.data(), bytes.size()));
    } catch (const PdfException&) {
        return 0;
    }
    Pdf_FunctionR fn(new Pdf_Function());
    try {
        fn->load(file.get(), file->resourceManager, Gf_RefR(2, 0), inputs, outputs);
    } catch (const PdfException&) {
        return 0;
    }
    const double points[] = {0, 1, -1, 0.5, 10, -10, 3.25};
    double in[3], out[8];
    for (double p : points) {
        for (int i = 0; i < inputs; ++i) in[i] = p + i;
        try {
            fn->eval(in, inputs, out, fn->outputCount());
        } catch (const PdfException&) {
        }
    }
    return 0;
}
