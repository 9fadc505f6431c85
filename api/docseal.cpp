// The exported functions: the process-wide settings with their setters, and
// docSeal, which loads a document, attaches a file to its first page with the
// digest of the custom data, optionally gives the annotation a picture, and
// saves the document encrypted.
#include "api/docseal.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "annots/annot.h"
#include "annots/png.h"
#include "api/api_util.h"
#include "base/crypto.h"
#include "base/log.h"
#include "content/cs_interpreter.h"
#include "document/pdf_doc.h"
#include "document/pdf_stamp.h"
#include "document/pdfpage.h"
#include "file/crypt.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/fonts/font_engine.h"

namespace {

struct AttachSettings {
    int annotLocateX = 282;
    int annotLocateY = 406;
    int annotWidth = 30;
    int annotHeight = 30;
    std::string annotPngImagePath;
    UString titleText;
    UString titleTypeface = u"HY\uACAC\uACE0\uB515"; // HY견고딕
    int titleLocateX = 155;
    int titleLocateY = 650;
    UString row1Text;
    UString row1Typeface = u"\uAD74\uB9BC"; // 굴림
    int row1LocateX = 42;
    int row1LocateY = 781;
    UString row2Text;
    UString row2Typeface = u"\uAD74\uB9BC";
    int row2LocateX = 42;
    int row2LocateY = 761;
};

// In place with their defaults as soon as the library is loaded.
AttachSettings gSettings;

AttachSettings& settings() { return gSettings; }

// A null pointer counts as empty text, like text that does not convert.
void setWide(UString& target, const char* text, const char* what)
{
    // Nothing may escape into the host, not even a failed allocation.
    try {
        UString converted;
        if (text && !ansiToWide(text, converted)) {
            GF_WARN("%s: the text is not valid in the locale's code set; it is taken as empty", what);
            converted.clear();
        }
        target.swap(converted);
    } catch (...) {
        target.clear();
    }
}

// One watermark line of the table of lines.
struct WatermarkLine {
    const UString& text;
    const UString& typeface;
    int x, y;
    double fontSize;
    bool bold;
};

// The title, row 1 and row 2, in this order, each only when it has text;
// every line starts from the record's defaults.
void stampWatermarkLines(const AttachSettings& s, Pdf_Page* page)
{
    const WatermarkLine lines[] = {
        {s.titleText, s.titleTypeface, s.titleLocateX, s.titleLocateY, 18, true},
        {s.row1Text, s.row1Typeface, s.row1LocateX, s.row1LocateY, 12, false},
        {s.row2Text, s.row2Typeface, s.row2LocateX, s.row2LocateY, 12, false},
    };
    Pdf_PageStamper stamper(page);
    for (const WatermarkLine& line : lines) {
        if (line.text.empty()) continue;
        WatermarkTextStyle style;
        style.text = line.text;
        style.typeface = line.typeface;
        style.fontSize = line.fontSize;
        style.x = double(line.x);
        style.y = double(line.y);
        style.bold = line.bold;
        stamper.addTextStamp(style, Gf_ObjectR());
    }
    stamper.releaseFont();
}

int seal(const char* inputPdf, const char* outputPdf, const char* attachFile, const char* customData)
{
    const AttachSettings& s = settings();
    initEngine();
    Pdf_ColorSpace::initDeviceColorSpaces();
    // Annotation appearances are interpreted into display lists.
    pdf_InstallContentInterpreter();

    UString inputPath, outputPath, attachPath;
    bool inputOk = ansiToWide(inputPdf, inputPath) && !inputPath.empty();
    bool outputOk = ansiToWide(outputPdf, outputPath) && !outputPath.empty();
    bool attachOk = ansiToWide(attachFile, attachPath) && !attachPath.empty();
    if (!inputOk) return DOCSEAL_ERR_LOAD;

    Pdf_Document doc;
    if (doc.loadW(inputPath, "") && doc.repairW(inputPath, "")) return DOCSEAL_ERR_LOAD;
    if (doc.loadPageList()) return DOCSEAL_ERR_PAGES;
    if (!attachOk || !isReadableRegularFile(gf_UStringToUtf8(attachPath))) return DOCSEAL_ERR_ATTACHMENT;

    unsigned char digest[16];
    {
        const char* data = customData ? customData : "";
        Gf_Md5Context md5;
        gf_Md5Init(&md5);
        gf_Md5Update(&md5, reinterpret_cast<const unsigned char*>(data), unsigned(std::char_traits<char>::length(data)));
        gf_Md5Final(&md5, digest);
    }

    Pdf_Page* page = doc.loadPage();
    Pdf_AnnotFileAttachment annot;
    const int x1 = s.annotLocateX + s.annotWidth;
    const int y1 = s.annotLocateY + s.annotHeight;
    annot.create(&doc, Gf_Rect(double(s.annotLocateX), double(s.annotLocateY), double(x1), double(y1)));
    annot.setAttachedFile(attachPath);
    annot.getDict().putItem("CustomData", Gf_StringR(reinterpret_cast<const char*>(digest), 16));

    if (!s.annotPngImagePath.empty()) {
        Gf_RefR image;
        {
            std::vector<unsigned char> png = readPngFile(s.annotPngImagePath);
            image = importPngImage(doc.getFile(), png.data(), png.size());
        }
        annot.setImageAppearance(image, double(s.annotWidth), double(s.annotHeight), 1.0);
    }

    if (!page) throw PdfException("Page not found.");
    page->addAnnot(annot.getRef());

    stampWatermarkLines(s, page);

    Pdf_File* file = doc.getFile();
    {
        std::string owner = makeOwnerPassword();
        std::unique_ptr<Pdf_Crypt> crypt(new Pdf_Crypt());
        crypt->createEncryptor("", owner, 0, 128, doc.getFileId().asArray(), PDF_CRYPT_AESV2);
        owner.assign(owner.size(), '\0');
        delete file->writeCrypt;
        file->writeCrypt = crypt.release();
    }

    if (!outputOk) return DOCSEAL_ERR_SAVE;
    if (Gf_Error* err = doc.saveW(outputPath)) {
        GF_ERROR("docSeal: saving failed: %s", err->message);
        return DOCSEAL_ERR_SAVE;
    }
    // Only a successful call releases the font engine; the next call sets it
    // up anew. Faces still open are closed with it, and their owners,
    // destroyed with the document below, leave them alone.
    releaseEngine();
    return DOCSEAL_OK;
}

} // namespace

extern "C" {

void setAnnotLocateX(int value) { settings().annotLocateX = value; }
void setAnnotLocateY(int value) { settings().annotLocateY = value; }
void setAnnotWidth(int value) { settings().annotWidth = value; }
void setAnnotHeight(int value) { settings().annotHeight = value; }
void setAnnotPngImagePath(const char* path)
{
    try {
        settings().annotPngImagePath = path ? path : "";
    } catch (...) {
        settings().annotPngImagePath.clear();
    }
}
void setTitleText(const char* text) { setWide(settings().titleText, text, "setTitleText"); }
void setTitleTypeface(const char* text) { setWide(settings().titleTypeface, text, "setTitleTypeface"); }
void setTitleLocateX(int value) { settings().titleLocateX = value; }
void setTitleLocateY(int value) { settings().titleLocateY = value; }
void setRow1Text(const char* text) { setWide(settings().row1Text, text, "setRow1Text"); }
void setRow1Typeface(const char* text) { setWide(settings().row1Typeface, text, "setRow1Typeface"); }
void setRow1LocateX(int value) { settings().row1LocateX = value; }
void setRow1LocateY(int value) { settings().row1LocateY = value; }
void setRow2Text(const char* text) { setWide(settings().row2Text, text, "setRow2Text"); }
void setRow2Typeface(const char* text) { setWide(settings().row2Typeface, text, "setRow2Typeface"); }
void setRow2LocateX(int value) { settings().row2LocateX = value; }
void setRow2LocateY(int value) { settings().row2LocateY = value; }

int docSeal(const char* inputPdf, const char* outputPdf, const char* attachFile, const char* customData)
{
    // Nothing may escape into the host: every failure after the page list
    // has loaded is reported as DOCSEAL_ERR_SEAL, and no output is written.
    try {
        return seal(inputPdf, outputPdf, attachFile, customData);
    } catch (const std::exception& e) {
        GF_ERROR("docSeal: the document could not be sealed: %s", e.what());
    } catch (const Gf_Error* e) {
        GF_ERROR("docSeal: the document could not be sealed: %s", e ? e->message : "");
    } catch (...) {
        GF_ERROR("docSeal: the document could not be sealed: unknown failure");
    }
    return DOCSEAL_ERR_SEAL;
}

} // extern "C"
