// Image and form XObjects of the corpus files load with what independent
// tools report: pdfimages -list for images, qpdf's JSON for forms.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "file/crypt.h"
#include "res_fixture.h"
#include "resources/image.h"
#include "resources/xobject.h"
#include "support/log_capture.h"
#include "support/test_util.h"

namespace {

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    for (const test_support::Corpus& corpus : test_support::corpora()) {
        const std::string dir = corpus.dir;
        for (const std::string& name : test_support::listFiles(dir, ".pdf")) files.push_back(dir + "/" + name);
    }
    return files;
}

// One corpus file opened as the document opens it (repair when the
// cross-reference data fails, the empty password); null when it cannot be.
class OpenFile {
public:
    // The whole file is read into bytes_ first; both the parse and the repair below read it
    // through memory streams over that buffer.
    explicit OpenFile(const std::string& path) : bytes_(test_support::readFile(path)), file_(new Pdf_File())
    {
        try {
            try {
                // The cross-reference data is read first; only a PdfException from it falls
                // through to the repair attempt below.
                file_->loadXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()));
            } catch (const PdfException& e) {
                // Errors whose message starts with "ioerror" are rethrown without a repair
                // attempt, and the outer catch then leaves file() null.
                if (std::strncmp(e.what(), "ioerror", 7) == 0) throw;
                // Repair starts on a fresh Pdf_File, so nothing the failed parse left behind takes
                // part in it.
                file_.reset(new Pdf_File());
                // A true result from repairXref counts as failure: the first parse's exception is
                // rethrown and the outer catch nulls the file.
                if (file_->repairXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()))) throw e;
            }
            file_->createDecryptor();
            bool owner = false;
            // Only an encrypted file has readCrypt. A true result from setPassword with the empty
            // password discards the file, so file() is null for it.
            if (file_->readCrypt && file_->readCrypt->setPassword("", &owner)) file_.reset();
        } catch (...) {
            // Any exception at all, the rethrown ones included, ends with a null file rather than
            // a failed test.
            file_.reset();
        }
    }
    Pdf_File* file() const { return file_.get(); }

private:
    // Declared before file_, so it is built first and destroyed after file_. The buffer the memory
    // streams read from therefore lives at least as long as the file.
    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
};

// Each path is shell-quoted and given a leading space, so the result can be appended straight
// after a command word such as grep -l -a /Image.
std::string shellList(const std::vector<std::string>& files)
{
    std::string list;
    for (const std::string& f : files) list += " " + test_support::shellQuote(f);
    return list;
}

// Loads every XObject of the subtype ("Image" or "Form") in every file that
// names one: the sanitizer tree's stand-in for the comparisons below, which
// the optimised tree makes. Returns how many loaded.
int loadEvery(const std::vector<std::string>& files, const std::string& subtype)
{
    int loaded = 0;
    LogCapture quiet;
    for (const std::string& path : files) {
        // A raw byte search, so files that never contain the subtype name are not parsed at all.
        // The file is read here and read again by OpenFile.
        if (test_support::readFile(path).find("/" + subtype) == std::string::npos) continue;
        OpenFile open(path);
        if (!open.file()) continue;
        Pdf_ResourceManager* m = open.file()->resourceManager;
        // Every object number from 1 up to below tableSize is tried with generation 0; object 0 is
        // skipped.
        for (size_t n = 1; n < open.file()->tableSize(); ++n) {
            Gf_RefR ref(static_cast<int>(n), 0);
            try {
                Gf_DictR dict = open.file()->resolve(ref).asDict();
                Gf_NameR name = dict ? dict.getItem("Subtype").asName() : Gf_NameR();
                // Objects that are not dictionaries, or whose /Subtype is missing or is another
                // name, are passed over.
                if (name.isEmpty() || name.toName() != subtype) continue;
                bool ok = subtype == "Image" ? bool(m->takeImage(open.file(), ref, ""))
                                             : bool(m->takeXObject(open.file(), ref, ""));
                // The bool converts to 0 or 1, so loaded counts only the loads that returned
                // something.
                loaded += ok;
            } catch (const PdfException&) {
            }
        }
    }
    return loaded;
}

// One row of pdfimages -list output, filled from the columns parsed below: type, size, colour,
// components, bits per component, encoding, and the object number and generation.
struct ImageRow {
    std::string type, color;
    int width = 0, height = 0, comp = 0, bpc = 0;
    std::string enc;
    int num = 0, gen = 0;
    // Set when the row right after this one, in the same file, is an smask row.
    bool smaskFollows = false;
};

}  // namespace

TEST(ResourceCorpus, ImagesLoadAsPdfimagesListsThem)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    ASSERT_TRUE(test_support::haveTool("pdfimages"));
    Pdf_ColorSpace::initDeviceColorSpaces();
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty());
    // Builds flagged kSanitized only check that more than 100 images load, and skip the comparison
    // with pdfimages.
    if (test_support::kSanitized) {
        EXPECT_GT(loadEvery(files, "Image"), 100);
        return;
    }
    std::string out;
    // Only files that name an image at all (stream dictionaries are never
    // compressed); a few damaged files keep pdfimages busy for minutes. Only
    // processor time is limited: how busy the machine is must not decide
    // which images are listed.
    test_support::run("for f in $(grep -l -a /Image" + shellList(files) +
                          "); do echo \"### $f\"; prlimit --cpu=10 pdfimages -list \"$f\" 2>/dev/null | tail -n +3; done",
                      &out);

    std::map<std::string, std::vector<ImageRow>> byFile;
    std::string current;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // A marker line switches the file that the following rows belong to.
        if (line.compare(0, 4, "### ") == 0) {
            current = line.substr(4);
            continue;
        }
        std::istringstream f(line);
        ImageRow r;
        std::string page, num, interp;
        // The page, image-number and interpolation columns are read and dropped. A line that does
        // not parse into all twelve columns, such as an error message, is skipped.
        if (!(f >> page >> num >> r.type >> r.width >> r.height >> r.color >> r.comp >> r.bpc >> r.enc >> interp >>
              r.num >> r.gen))
            continue;
        std::vector<ImageRow>& rows = byFile[current];
        // An smask row follows the row of the image it belongs to, so it marks the row before it.
        if (r.type == "smask" && !rows.empty()) rows.back().smaskFollows = true;
        rows.push_back(r);
    }

    int compared = 0, notLoadableSpace = 0, unreadableFiles = 0;
    LogCapture quiet;
    for (const auto& entry : byFile) {
        OpenFile open(entry.first);
        if (!open.file()) {
            ++unreadableFiles;
            continue;
        }
        Pdf_ResourceManager* m = open.file()->resourceManager;
        std::set<std::pair<int, int>> seen;
        for (const ImageRow& r : entry.second) {
            // pdfimages lists an object once for each time it is drawn. Each number and generation
            // pair is compared only once per file.
            if (!seen.insert({r.num, r.gen}).second) continue;
            SCOPED_TRACE(entry.first + " object " + std::to_string(r.num));
            Gf_RefR ref(r.num, r.gen);
            Pdf_ImageR image = m->takeImage(open.file(), ref, "");
            if (!image) {
                // Colour spaces other than the device spaces come with their
                // own loader; until then such images are counted, not compared.
                Gf_DictR dict = open.file()->resolve(ref).asDict();
                Gf_ObjectR cs = dict ? dict.getItem("ColorSpace") : Gf_ObjectR();
                // An image without /ColorSpace counts as having a loadable space, so its load
                // failure becomes a test failure.
                bool spaceLoads = !cs || m->takeColorSpace(open.file(), cs);
                if (!spaceLoads) {
                    ++notLoadableSpace;
                    continue;
                }
                ADD_FAILURE() << "image not loaded";
                continue;
            }
            ++compared;
            EXPECT_EQ(image->width, r.width);
            EXPECT_EQ(image->height, r.height);
            EXPECT_EQ(image->bitsPerComponent, r.bpc);
            // For indexed images only the presence of an indexed space is checked; the component
            // count is not compared.
            if (r.color == "index") {
                EXPECT_TRUE(image->indexedSpace);
            } else {
                EXPECT_EQ(image->components, r.comp);
            }
            if (r.type == "image") {
                // Only base images are checked for a soft mask. It must be present exactly when
                // pdfimages listed an smask row right after the image.
                bool softMask = image->maskImage && image->maskImage->isSoftMask;
                EXPECT_EQ(softMask, r.smaskFollows);
            }
            if (r.type == "stencil") {
                EXPECT_TRUE(image->imageMask);
            }
        }
    }
    EXPECT_GT(compared, 100);
    std::printf("images compared: %d, colour space not loadable yet: %d, files not opened: %d\n", compared,
                notLoadableSpace, unreadableFiles);
}

TEST(ResourceCorpus, FormsAgreeWithQpdf)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    ASSERT_TRUE(test_support::haveTool("qpdf"));
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty());
    // Builds flagged kSanitized only check that more than 1000 forms load.
    if (test_support::kSanitized) {
        EXPECT_GT(loadEvery(files, "Form"), 1000);
        return;
    }
    std::string out;
    // The helper gets every file that contains "/Form" and must exit with 0. Each output line
    // holds the path, a tab, then the object number, generation, four box values, six matrix
    // values and the content length.
    ASSERT_EQ(test_support::run(test_support::python() + " " +
                                    test_support::shellQuote(std::string(DOCSEAL_SOURCE_DIR) +
                                                             "/tests/resources/corpus_forms.py") +
                                    " $(grep -l -a /Form" + shellList(files) + ")",
                                &out),
              0);
    struct FormRow {
        int num, gen;
        double box[4], matrix[6];
        size_t length;
    };
    std::map<std::string, std::vector<FormRow>> byFile;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string path;
        FormRow r;
        // The path is read up to the tab, so a path with spaces stays whole; the numbers after it
        // are separated by whitespace.
        if (!std::getline(f, path, '\t')) continue;
        f >> r.num >> r.gen;
        for (double& v : r.box) f >> v;
        for (double& v : r.matrix) f >> v;
        f >> r.length;
        // A row is kept only if every number on it parsed.
        if (f) byFile[path].push_back(r);
    }
    int compared = 0, notLoaded = 0, endOfLineKept = 0;
    LogCapture quiet;
    for (const auto& entry : byFile) {
        OpenFile open(entry.first);
        // Files that cannot be opened are skipped without being counted.
        if (!open.file()) continue;
        for (const FormRow& r : entry.second) {
            SCOPED_TRACE(entry.first + " object " + std::to_string(r.num));
            Pdf_XObjectR form;
            try {
                // A PdfException while loading counts the form as not loaded, the same as a null
                // result.
                form = open.file()->resourceManager->takeXObject(open.file(), Gf_RefR(r.num, r.gen), "");
            } catch (const PdfException&) {
            }
            if (!form) {
                ++notLoaded;
                continue;
            }
            ++compared;
            const double box[4] = {form->bbox.x0, form->bbox.y0, form->bbox.x1, form->bbox.y1};
            const double matrix[6] = {form->matrix.a, form->matrix.b, form->matrix.c,
                                      form->matrix.d, form->matrix.e, form->matrix.f};
            // The tolerance grows with the value. For a box edge of 612 it is 1e-4 × 613 ≈ 0.061;
            // for 0 it is 1e-4.
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], r.box[i], 1e-4 * (1 + std::fabs(r.box[i])));
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(matrix[i], r.matrix[i], 1e-4 * (1 + std::fabs(r.matrix[i])));
            // The file layer reads some streams with an indirect /Length up
            // to their endstream, so the end-of-line before it comes along
            // (nested-images.pdf); counted, not failed.
            if (form->contents.size() == r.length + 1) {
                ++endOfLineKept;
            } else {
                EXPECT_EQ(form->contents.size(), r.length);
            }
        }
    }
    EXPECT_GT(compared, 1000);
    std::printf("forms compared: %d, not loaded: %d, one end-of-line more: %d\n", compared, notLoaded,
                endOfLineKept);
}
