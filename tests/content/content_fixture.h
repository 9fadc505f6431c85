// One-page PDF files made in memory whose page content the tests interpret.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/cs_interpreter.h"
#include "document/pdf_doc.h"
#include "file/file.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"

// A stream object body holding data, with its /Length.
inline std::string streamObj(const std::string& data, const std::string& extraDict = "")
{
    return "<< /Length " + std::to_string(data.size()) + " " + extraDict + " >>\nstream\n" + data + "\nendstream";
}

// A document of one page: 1 catalog, 2 pages, 3 the page with /Resources
// resources and /Contents contents; extra objects are numbered from 4.
class ContentDoc {
public:
    ContentDoc(const std::string& contents, const std::string& resources, const std::vector<std::string>& extra)
    {
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources + " /Contents " +
                contents + " >>"};
        objects.insert(objects.end(), extra.begin(), extra.end());
        bytes_ = test_support::classicPdf(objects, "/Root 1 0 R");
        doc = std::make_unique<Pdf_Document>();
        err = doc->load(new streams::MemoryInputStream(bytes_.data(), bytes_.size()), "");
        if (!err) err = doc->loadPageList();
    }

    Pdf_File* file() const { return doc->getFile(); }
    Gf_DictR page() const { return file()->resolve(Gf_RefR(3, 0)).asDict(); }
    Gf_DictR resources() const { return file()->resolve(page().getItem("Resources")).asDict(); }

    // Interprets the page's /Contents into interp.
    Gf_Error* run(Pdf_ContentInterpreter& interp, bool skipGraphics = false) const
    {
        Gf_ObjectR contents = page().getItem("Contents");
        Gf_ArrayR array = file()->resolve(contents).asArray();
        if (array) return interp.runStreamArray(file(), file()->resourceManager, resources(), array, skipGraphics);
        return interp.runStream(file(), file()->resourceManager, resources(), contents, skipGraphics);
    }

    std::unique_ptr<Pdf_Document> doc;
    Gf_Error* err = nullptr;

private:
    std::string bytes_;
};

// A page whose content is the one stream data (object 4), resources as given,
// further objects numbered from 5.
inline std::unique_ptr<ContentDoc> pageWith(const std::string& data, const std::string& resources = "<< >>",
                                            std::vector<std::string> extra = {})
{
    extra.insert(extra.begin(), streamObj(data));
    return std::make_unique<ContentDoc>("4 0 R", resources, extra);
}
