// Function objects written into small PDF files, loaded back through the file
// layer and evaluated.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "file/file_fixture.h"
#include "resources/function/function.h"
#include "support/log_capture.h"

namespace function_test {

using file_test::MemFile;
using file_test::PdfBuilder;

// A file whose objects the caller adds; object 1 is the catalog.
class FunctionFile {
public:
    FunctionFile() { builder_.object(1, "<< /Type /Catalog >>"); }
    void object(int num, const std::string& body) { builder_.object(num, body); }
    void stream(int num, const std::string& entries, const std::string& data) { builder_.stream(num, entries, data); }
    Pdf_File* open()
    {
        file_.reset(new MemFile(builder_.finish("/Root 1 0 R")));
        file_->open();
        return file_->file();
    }
    // Loads object num as a function expecting the given counts; the
    // exception's text in *error (when given) and a null handle on failure.
    Pdf_FunctionR load(int num, int inputs, int outputs, std::string* error = nullptr)
    {
        if (!file_) open();
        Pdf_FunctionR fn(new Pdf_Function());
        try {
            fn->load(file_->file(), file_->file()->resourceManager, Gf_RefR(num, 0), inputs, outputs);
        } catch (const PdfException& e) {
            if (error) *error = e.what();
            return Pdf_FunctionR();
        }
        return fn;
    }

private:
    PdfBuilder builder_;
    std::unique_ptr<MemFile> file_;
};

inline std::vector<double> eval(const Pdf_FunctionR& fn, std::vector<double> in)
{
    std::vector<double> out(size_t(fn->outputCount()));
    fn->eval(in.data(), int(in.size()), out.data(), int(out.size()));
    return out;
}

// The exception text of one evaluation, "" when it succeeds.
inline std::string evalError(const Pdf_FunctionR& fn, std::vector<double> in)
{
    try {
        eval(fn, std::move(in));
    } catch (const PdfException& e) {
        return e.what();
    }
    return "";
}

}  // namespace function_test
