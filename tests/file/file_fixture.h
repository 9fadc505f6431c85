// Helpers of the file-layer tests: a writer of small PDF files with exact
// offsets, opening bytes from memory the way the document does, running the
// qpdf command, and comparing values structurally.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "file/lex.h"
#include "file/parse.h"
#include "streams/stream.h"
#include "support/test_util.h"

namespace file_test {

inline std::string deflate(const std::string& data)
{
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(n);
    return out;
}

// Builds a classic PDF: objects in the order added, one cross-reference
// section (unless left out) and a trailer.
class PdfBuilder {
public:
    explicit PdfBuilder(std::string version = "1.4") : text_("%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n") {}

    // "num gen obj\n<body>\nendobj\n"; returns the offset of the header.
    int64_t object(int num, const std::string& body, int gen = 0)
    {
        int64_t at = static_cast<int64_t>(text_.size());
        text_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
        record(num, gen, at);
        return at;
    }
    // A stream object; /Length is the data's size unless lengthText is given.
    int64_t stream(int num, const std::string& dictEntries, const std::string& data,
                   const std::string& lengthText = std::string(), int gen = 0)
    {
        std::string length = lengthText.empty() ? std::to_string(data.size()) : lengthText;
        return object(num, "<< " + dictEntries + " /Length " + length + " >>\nstream\n" + data + "\nendstream", gen);
    }
    void raw(const std::string& bytes) { text_ += bytes; }
    std::string& text() { return text_; }
    int64_t offsetOf(int num) const { return offsets_.at(num).first; }

    // Appends xref (when withXref), trailer and startxref; returns the file.
    std::string finish(const std::string& trailerEntries = "/Root 1 0 R", bool withXref = true)
    {
        int size = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
        int64_t xref = static_cast<int64_t>(text_.size());
        if (withXref) {
            text_ += "xref\n0 " + std::to_string(size) + "\n";
            text_ += "0000000000 65535 f \n";
            for (int i = 1; i < size; ++i) {
                char line[32];
                auto it = offsets_.find(i);
                if (it == offsets_.end()) {
                    std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 0);
                } else {
                    std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(it->second.first),
                                  it->second.second);
                }
                text_ += line;
            }
        }
        text_ += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\n";
        text_ += "startxref\n" + std::to_string(withXref ? xref : 0) + "\n%%EOF\n";
        return text_;
    }

private:
    void record(int num, int gen, int64_t at) { offsets_[num] = {at, gen}; }
    std::string text_;
    std::map<int, std::pair<int64_t, int>> offsets_;
};

// A two-page document with a content stream per page, an info dictionary, a
// font, an array object and a predictor-encoded stream: the source of the
// qpdf variants.
inline std::string sampleDocument()
{
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Names << >> /Extra 9 0 R /Ramp 10 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 7 0 R >> >> >>");
    b.stream(4, "/Filter /FlateDecode", deflate("BT /F1 24 Tf 72 700 Td (Hello, first page) Tj ET\n"));
    b.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
                "/Resources << /Font << /F1 7 0 R >> >> /Rotate 90 >>");
    b.stream(6, "", "BT /F1 12 Tf 72 650 Td (Second page, plain data \\(escaped\\)) Tj ET\n");
    b.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.object(8, "<< /Title (Sample \\310t\\351) /Producer (file tests) /Creator <FEFF00410042> "
                "/CreationDate (D:20240102030405Z) >>");
    b.object(9, "[1 2.5 -3 /Name (str) <00ff> true false null [ ] << /K 9 0 R >>]");
    // Row-wise PNG "Up" predictor over 3 rows of 4 bytes.
    std::string rows;
    for (int r = 0; r < 3; ++r) {
        rows.push_back(2);
        for (int c = 0; c < 4; ++c) rows.push_back(static_cast<char>(r == 0 ? c + 1 : 1));
    }
    b.stream(10, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", deflate(rows));
    return b.finish("/Root 1 0 R /Info 8 0 R");
}

// Holds the bytes and the file that reads them.
class MemFile {
public:
    explicit MemFile(std::string bytes) : bytes_(std::move(bytes)), file_(new Pdf_File()) {}

    // As the document loads: cross-reference data, else the repair scan;
    // then the security handlers with the given password. Throws PdfException.
    void open(const std::string& password = std::string())
    {
        auto* in = new streams::MemoryInputStream(bytes_.data(), bytes_.size());
        try {
            file_->loadXref(in);
        } catch (const PdfException& e) {
            if (std::strncmp(e.what(), "ioerror", 7) == 0) throw;
            loadError_ = e.what();
            Gf_Error* err = file_->repairXref(in);
            if (err) throw PdfException(gf_FormatError(err));
        }
        file_->createDecryptor();
        if (file_->readCrypt) {
            bool owner = false;
            Gf_Error* err = file_->readCrypt->setPassword(password, &owner);
            if (err) throw PdfException(gf_FormatError(err));
        }
    }
    // Only the repair scan.
    void repair()
    {
        auto* in = new streams::MemoryInputStream(bytes_.data(), bytes_.size());
        Gf_Error* err = file_->repairXref(in);
        if (err) throw PdfException(gf_FormatError(err));
        file_->createDecryptor();
    }

    Pdf_File* file() { return file_.get(); }
    Pdf_FilePrivate* priv() { return file_->priv; }
    const std::string& bytes() const { return bytes_; }
    // The message loadXref failed with ("" when it did not fail).
    const std::string& loadError() const { return loadError_; }

    Gf_ObjectR object(int num) { return file_->resolve(Gf_RefR(num, 0)); }
    std::string decoded(int num)
    {
        std::vector<unsigned char> out;
        file_->loadStream(Gf_RefR(num, 0), out);
        return std::string(out.begin(), out.end());
    }
    std::string raw(int num, bool decrypt = true)
    {
        std::vector<unsigned char> out;
        file_->loadRawStream(Gf_RefR(num, 0), decrypt, out);
        return std::string(out.begin(), out.end());
    }

private:
    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
    std::string loadError_;
};

// ---- processes and files ----

using test_support::haveTool;
using test_support::readFile;
using test_support::run;
using test_support::shellQuote;
using test_support::writeFile;

class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("file") {}
};

// ---- values ----

// Parses one value written in PDF syntax (references folded inside
// containers; a top-level "n g R" becomes a reference too).
inline Gf_ObjectR parseValue(const std::string& text)
{
    std::string wrapped = "[" + text + "]";
    streams::MemoryInputStream in(wrapped.data(), wrapped.size());
    Pdf_LexBuf buf;
    if (pdf_lex(&in, &buf) != LEX_OPEN_ARRAY) return Gf_ObjectR();
    Gf_ArrayR a = pdf_ParseArray(&in, &buf);
    return a.size() == 1 ? a.getItem(0) : Gf_ObjectR();
}

// Structural equality; reals compare within 1e-4.
inline bool sameValue(const Gf_ObjectR& a, const Gf_ObjectR& b, std::string* why = nullptr)
{
    auto fail = [&](const std::string& what) {
        if (why) *why = what;
        return false;
    };
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty() ? true : fail("one value missing");
    if (a.getType() != b.getType()) return fail("types differ");
    switch (a.getType()) {
    case OBJ_NULL:
        return true;
    case OBJ_BOOL:
        return a.asBool().toBool() == b.asBool().toBool() ? true : fail("booleans differ");
    case OBJ_NUMERIC:
        return std::fabs(a.toReal() - b.toReal()) < 1e-4 ? true : fail("numbers differ");
    case OBJ_STRING:
        return a.asString().getBytes() == b.asString().getBytes() ? true : fail("strings differ");
    case OBJ_NAME:
        return std::string(a.asName().toName()) == b.asName().toName() ? true : fail("names differ");
    case OBJ_REF:
        return a.asRef().getNum() == b.asRef().getNum() && a.asRef().getGen() == b.asRef().getGen()
                   ? true
                   : fail("references differ");
    case OBJ_ARRAY: {
        Gf_ArrayR x = a.asArray(), y = b.asArray();
        if (x.size() != y.size()) return fail("array sizes differ");
        for (int i = 0; i < x.size(); ++i) {
            if (!sameValue(x.getItem(static_cast<unsigned>(i)), y.getItem(static_cast<unsigned>(i)), why)) {
                return false;
            }
        }
        return true;
    }
    case OBJ_DICT: {
        const auto& x = a.asDict().entries();
        const auto& y = b.asDict().entries();
        if (x.size() != y.size()) return fail("dictionary sizes differ");
        for (const auto& e : x) {
            auto it = y.find(e.first);
            if (it == y.end()) return fail("key /" + e.first + " missing");
            if (!sameValue(e.second, it->second, why)) {
                if (why) *why = "/" + e.first + ": " + *why;
                return false;
            }
        }
        return true;
    }
    }
    return fail("unknown type");
}

}  // namespace file_test
