// Colour-space objects written into small PDF files and taken through the
// file's resource cache.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "file/file_fixture.h"
#include "resources/colour/colorspace_param.h"
#include "resources/res_mgr.h"
#include "support/log_capture.h"

namespace colorspace_test {

using file_test::MemFile;
using file_test::PdfBuilder;

class SpaceFile {
public:
    explicit SpaceFile(const std::string& catalog = "<< /Type /Catalog >>")
    {
        Pdf_ColorSpace::initDeviceColorSpaces();
        builder_.object(1, catalog);
    }
    void object(int num, const std::string& body) { builder_.object(num, body); }
    void stream(int num, const std::string& entries, const std::string& data) { builder_.stream(num, entries, data); }
    Pdf_File* file()
    {
        if (!file_) {
            file_.reset(new MemFile(builder_.finish("/Root 1 0 R")));
            file_->open();
        }
        return file_->file();
    }
    // The bytes of the file (written on first use).
    const std::string& bytes()
    {
        file();
        return file_->bytes();
    }
    Pdf_ResourceManager* cache() { return file()->resourceManager; }
    // The space of object num (or of the direct object parsed from text).
    Pdf_ColorSpaceR take(int num) { return cache()->takeColorSpace(file(), Gf_RefR(num, 0)); }
    // The error text of loading object num directly, "" on success.
    std::string loadError(int num)
    {
        Pdf_ColorSpaceR out;
        Gf_Error* err = Pdf_ColorSpace::loadColorSpace(file(), cache(), Gf_RefR(num, 0), out);
        return err ? err->message : "";
    }

private:
    PdfBuilder builder_;
    std::unique_ptr<MemFile> file_;
};

template <class T>
T* as(const Pdf_ColorSpaceR& cs)
{
    return dynamic_cast<T*>(cs.get());
}

inline std::vector<int> toRgbBytes(const Pdf_ColorSpaceR& cs, std::vector<double> value)
{
    double rgb[PDF_MAX_COLOR_COMPONENTS] = {0};
    value.resize(PDF_MAX_COLOR_COMPONENTS);
    cs->convertColor(Pdf_ColorSpace::deviceRgb, value.data(), rgb);
    return {pdf_ColorToByte(rgb[0]), pdf_ColorToByte(rgb[1]), pdf_ColorToByte(rgb[2])};
}

}  // namespace colorspace_test
