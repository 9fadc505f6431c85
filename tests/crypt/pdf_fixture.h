// A small source document and the variants qpdf makes of it (classic,
// object streams, linearized, every encryption revision), shared by the
// reading and saving tests of the security handler.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"
#include "support/test_util.h"

namespace crypt_fixture {

using test_support::haveTool;
using test_support::makeTempDir;
using test_support::python;
using test_support::readFile;
using test_support::removeTree;
using test_support::shellQuote;

// Exit status of a shell command; its output, standard error included, into
// *output when given.
inline int run(const std::string& command, std::string* output = nullptr)
{
    return test_support::run(command, output, test_support::Stderr::Merge);
}

// Writes a classic PDF with correct offsets from the bodies of objects 1..n.
inline std::string buildPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra)
{
    return test_support::classicPdf(bodies, "/Root 1 0 R" + trailerExtra);
}

inline std::string streamBody(const std::string& dictEntries, const std::string& data)
{
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const char kContent[] = "BT /F1 12 Tf 20 100 Td (Hello, world) Tj ET\n0 0 1 rg 10 10 50 50 re f\n";
const char kMetadata[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta><?xpacket end='w'?>";
const char kTitle[] = "Caf\xE9 test";
const char kNote[] = "A note with ( parens )";

// Catalog, page tree, one page with a content stream, a font, an annotation
// with strings, an information dictionary, an XMP metadata stream, and one
// object that nothing refers to.
inline std::string sourcePdf()
{
    std::vector<std::string> b = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> /Annots [8 0 R] >>",
        streamBody("", kContent),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Title (Caf\\351 test) /Author <FEFF00410042> /Producer (docseal test)"
        " /Keywords [(one) (two) <00FF10>] >>",
        streamBody("/Type /Metadata /Subtype /XML", kMetadata),
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note with \\( parens \\)) /NM (n1) >>",
        "(nobody refers to me)",
    };
    return buildPdf(b, " /Info 6 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <00112233445566778899AABBCCDDEEFF>]");
}

struct Variant {
    const char* name;
    const char* qpdfArgs;
    const char* user;   // "" for unencrypted variants
    const char* owner;
    bool cleartextMetadata;
};

const Variant kVariants[] = {
    {"classic", "", "", "", false},
    {"objstm", "--object-streams=generate", "", "", false},
    {"linearized", "--linearize", "", "", false},
    {"incremental", nullptr, "", "", false},  // made by hand, see makeVariants
    {"rc4_40", "--allow-weak-crypto --encrypt user owner 40 --", "user", "owner", false},
    {"rc4_128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", "user", "owner", false},
    {"aes_128", "--encrypt user owner 128 --use-aes=y --", "user", "owner", false},
    {"aes_128_plain_metadata", "--encrypt user owner 128 --use-aes=y --cleartext-metadata --", "user", "owner",
     true},
    {"aes_256_r5", "--allow-weak-crypto --encrypt user owner 256 --force-R5 --", "user", "owner", false},
    {"aes_256_r6", "--encrypt user owner 256 --", "user", "owner", false},
    {"aes_256_objstm", "--encrypt user owner 256 -- --object-streams=generate", "user", "owner", false},
};

// Appends an incremental update to a classic file: object 6 (the information
// dictionary) replaced, with a /Prev chain.
inline std::string incrementalUpdate(const std::string& base)
{
    size_t pos = base.rfind("startxref\n");
    long prev = std::atol(base.c_str() + pos + 10);
    std::string out = base;
    size_t off = out.size();
    out += "6 0 obj\n<< /Title (Updated title) /Producer (docseal test) >>\nendobj\n";
    size_t xref = out.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += "xref\n0 1\n0000000000 65535 f \n6 1\n";
    out += line;
    // The trailer /ID must stay what the first section has.
    size_t idPos = base.find("/ID");
    size_t idEnd = base.find(']', idPos);
    out += "trailer\n<< /Size 10 /Root 1 0 R /Info 6 0 R " + base.substr(idPos, idEnd - idPos + 1) +
           " /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Makes every variant in dir; false (with a message) when qpdf fails.
inline bool makeVariants(const std::string& dir, std::string* message)
{
    std::string source = dir + "/source.pdf";
    std::ofstream(source, std::ios::binary) << sourcePdf();
    for (const Variant& v : kVariants) {
        std::string out = dir + "/" + v.name + ".pdf";
        if (!v.qpdfArgs) {
            std::ofstream(out, std::ios::binary) << incrementalUpdate(sourcePdf());
            continue;
        }
        std::string cmd = "qpdf " + std::string(v.qpdfArgs) + " " + shellQuote(source) + " " + shellQuote(out);
        std::string text;
        int rc = run(cmd, &text);
        if (rc != 0 && rc != 3) {
            *message = cmd + ": " + text;
            return false;
        }
    }
    return true;
}

// The variants made once per build tree and shared by every test process
// (ctest runs each test in a process of its own, several at a time). The
// folder name carries a digest of the source and the qpdf arguments, so a
// changed fixture makes a new folder. Returns "" (with a message) on failure.
inline std::string sharedVariants(std::string* message)
{
    std::string recipe = sourcePdf();
    for (const Variant& v : kVariants) recipe += std::string(v.name) + (v.qpdfArgs ? v.qpdfArgs : "");
    const std::string dir = std::string(DOCSEAL_BINARY_DIR) + "/crypt-variants-" +
                            std::to_string(std::hash<std::string>()(recipe) % 1000000007u);
    struct stat st;
    if (stat((dir + "/complete").c_str(), &st) == 0) return dir;

    // Made in a folder of its own and renamed into place; a process that
    // loses the race uses the winner's folder.
    std::string work = dir + ".tmp-XXXXXX";
    std::vector<char> name(work.begin(), work.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        *message = "cannot create " + work;
        return std::string();
    }
    work = name.data();
    if (!makeVariants(work, message)) {
        run("rm -rf " + shellQuote(work));
        return std::string();
    }
    std::ofstream(work + "/complete") << "ok\n";
    if (rename(work.c_str(), dir.c_str()) != 0) run("rm -rf " + shellQuote(work));
    if (stat((dir + "/complete").c_str(), &st) != 0) {
        *message = "no variants in " + dir;
        return std::string();
    }
    return dir;
}

// Opens path with the file layer and checks the password the way the
// document does; the write handler becomes a copy of the read handler.
inline std::unique_ptr<Pdf_File> openFile(const std::string& path, const std::string& password,
                                          bool* isOwner = nullptr)
{
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    file->loadXref(new streams::FileInputStream(path));
    file->createDecryptor();
    if (file->readCrypt) {
        bool owner = false;
        Gf_Error* err = file->readCrypt->setPassword(password, &owner);
        if (err) throw PdfException("%s", err->message);
        if (isOwner) *isOwner = owner;
        file->readCrypt->copyTo(file->writeCrypt);
    }
    return file;
}

}  // namespace crypt_fixture
