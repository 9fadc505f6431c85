// A small PDF file held open in memory for the font tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "file/file.h"
#include "resources/fonts/font_engine.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

namespace font_test {

// A stream object body with raw (unfiltered) data.
inline std::string streamObject(const std::string& dictEntries, const std::string& data)
{
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// objects[i] is object i + 1; object 1 is the catalog when the test needs
// one, but nothing here reads it.
class OpenPdf {
public:
    explicit OpenPdf(const std::vector<std::string>& objects)
        : bytes_(test_support::classicPdf(objects, "/Root 1 0 R")), file_(new Pdf_File())
    {
        initEngine();
        file_->loadXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()));
    }
    Pdf_File* file() const { return file_.get(); }

private:
    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
};

}  // namespace font_test
