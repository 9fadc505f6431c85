// Helpers of the resource tests: small PDF files opened from memory, with
// the shared colour spaces in place.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/res_mgr.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

namespace res_test {

// "<< dict /Length n >>\nstream\n<data>\nendstream"
inline std::string streamObject(const std::string& dictEntries, const std::string& data)
{
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A file over its own bytes; objects[i] is object i + 1.
class MemPdf {
public:
    explicit MemPdf(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R")
        : bytes_(test_support::classicPdf(objects, trailer)), file_(new Pdf_File())
    {
        Pdf_ColorSpace::initDeviceColorSpaces();
        file_->loadXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()));
    }
    Pdf_File* file() { return file_.get(); }
    Pdf_ResourceManager* rm() { return file_->resourceManager; }
    Gf_ObjectR object(int num) { return file_->resolve(Gf_RefR(num, 0)); }

private:
    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
};

}  // namespace res_test
