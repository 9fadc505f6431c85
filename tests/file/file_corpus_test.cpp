// Opens every file of the damaged-and-real PDF corpus and resolves every
// object, decoding every stream: each file loads (directly or by repair) or
// fails with a PdfException, and nothing else escapes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "streams/filter.h"
#include "streams/stream.h"
#include "support/test_util.h"

namespace {

enum class Outcome { Loaded, Repaired, Failed };

// Loads one file as the document does and walks all of it.
Outcome walk(const std::string& path, int* objects, int* streams)
{
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    streams::InputStream* in = new streams::FileInputStream(path);
    Outcome outcome = Outcome::Loaded;
    try {
        file->loadXref(in);
    } catch (const PdfException&) {
        if (file->repairXref(in)) return Outcome::Failed;
        outcome = Outcome::Repaired;
    }
    try {
        file->createDecryptor();
        if (file->readCrypt) {
            bool owner = false;
            file->readCrypt->setPassword("", &owner);
        }
    } catch (const PdfException&) {
        return Outcome::Failed;
    }
    for (size_t n = 1; n < file->tableSize(); ++n) {
        if (!file->resolve(Gf_RefR(static_cast<int>(n), 0)).isEmpty()) ++*objects;
        try {
            std::unique_ptr<streams::ChainInputStream> s(file->priv->openStream(static_cast<unsigned>(n), 0));
            if (!s) continue;
            std::vector<unsigned char> chunk(65536);
            int64_t total = 0;
            while (total < (int64_t(64) << 20)) {
                int64_t got = s->read(chunk.data(), static_cast<int64_t>(chunk.size()));
                if (got <= 0) break;
                total += got;
            }
            ++*streams;
        } catch (const PdfException&) {
        }
    }
    return outcome;
}

// Every file of one corpus, in this one process: loads, repairs or fails with
// a PdfException, nothing else; most of them open.
void walkCorpus(const test_support::Corpus& corpus, double expectedShare)
{
    DS_NEED_CORPUS(corpus.dir);
    std::vector<std::string> paths = test_support::listFilesBelow(corpus.dir, ".pdf");
    ASSERT_FALSE(paths.empty()) << "no PDF files in " << corpus.dir;
    int loaded = 0, repaired = 0, failed = 0, objects = 0, streams = 0;
    for (const std::string& path : paths) {
        const std::string name = path.substr(std::string(corpus.dir).size() + 1);
        try {
            switch (walk(path, &objects, &streams)) {
            case Outcome::Loaded:
                ++loaded;
                break;
            case Outcome::Repaired:
                ++repaired;
                break;
            case Outcome::Failed:
                ++failed;
                break;
            }
        } catch (const PdfException& e) {
            ++failed;
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": escaped " << e.what();
        } catch (Gf_Error* e) {
            ADD_FAILURE() << name << ": escaped error record " << e->message;
        } catch (...) {
            ADD_FAILURE() << name << ": escaped an unknown exception";
        }
    }
    std::printf("%s: %zu files, %d loaded, %d repaired, %d failed; %d objects, %d streams\n", corpus.name,
                paths.size(), loaded, repaired, failed, objects, streams);
    EXPECT_GT(loaded + repaired, static_cast<int>(paths.size() * expectedShare));
}

}  // namespace

TEST(Corpus, EveryFileLoadsOrFailsCleanly)
{
    walkCorpus(test_support::corpora()[0], 0.8);
}

TEST(Corpus, EveryPdfiumTestFileLoadsOrFailsCleanly)
{
    walkCorpus(test_support::corpora()[1], 0.8);
}
