// Helpers every test area uses: running a shell command, looking for a tool,
// reading and writing whole files, and temporary folders.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// True in the AddressSanitizer tree. Tests there still drive every code path
// of the library over the same inputs, but leave out comparisons with outside
// tools that the optimised tree makes already: those find no memory faults.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The text in single quotes for the shell.
std::string shellQuote(const std::string& s);

// Where a command's standard error goes: dropped, merged into the captured
// standard output, or left on the test's own standard error.
enum class Stderr { Drop, Merge, Keep };

// Runs a shell command; returns its exit status (-1 when it did not start or
// did not exit normally). Its standard output goes into *out when given and is
// discarded otherwise.
int run(const std::string& command, std::string* out = nullptr, Stderr errors = Stderr::Drop);

// Whether the shell finds the named program.
bool haveTool(const char* name);

// The system's own interpreter starts far faster than a version manager's
// shim; empty when there is no python3.
std::string python();

std::string readFile(const std::string& path);
// Throws std::runtime_error when the file cannot be written.
void writeFile(const std::string& path, const std::string& bytes);

// The names of the files in dir that end in suffix (and are longer than it),
// sorted; empty when the folder cannot be read.
std::vector<std::string> listFiles(const std::string& dir, const std::string& suffix);

// The paths of the files below dir (subfolders included) that end in suffix,
// sorted; empty when the folder cannot be read.
std::vector<std::string> listFilesBelow(const std::string& dir, const std::string& suffix);

// pdftoppm's first page (72 dpi, annotations hidden) of each of files, made
// once per build tree by tests/support/corpus_refs.py and shared by the corpus
// tests. Returns the folder (also put in DOCSEAL_CORPUS_REFS for the test
// scripts); corpusReference gives a file's PPM there, empty when pdftoppm
// gave no page.
std::string corpusReferences(const std::vector<std::string>& files);
// The folder alone, for scripts that render what they need through
// corpus_refs.py (also put in DOCSEAL_CORPUS_REFS).
std::string corpusReferenceFolder();
std::string corpusReference(const std::string& folder, const std::string& file);

// The PDF files of the two corpora every loading layer is run over: real and
// damaged files (qpdf's test suite) and small one-feature files (PDFium's).
struct Corpus {
    const char* name;
    const char* dir;
};
const std::vector<Corpus>& corpora();

// The corpora are not part of the repository: they lie beside the clone
// (../shared/corpus) or where the build was pointed at them. A case that reads
// them starts with DS_NEED_CORPUS(folders...): when one of the folders is
// absent the case is skipped with corpusMissingMarker() and the folder, and
// CTest reports the test as skipped (tests/CMakeLists.txt); with
// DOCSEAL_REQUIRE_CORPUS=1 in the environment (as on CI) it fails instead.
// Usable in a void helper too, which the case must leave at once.
#define DS_NEED_CORPUS(...)                                                                   \
    do {                                                                                      \
        const std::string ds_missing_corpus_ = ::test_support::missingFolders({__VA_ARGS__}); \
        if (!ds_missing_corpus_.empty()) {                                                    \
            if (::test_support::corpusRequired())                                             \
                FAIL() << "DOCSEAL_REQUIRE_CORPUS is set, but the corpus is absent: "         \
                       << ds_missing_corpus_;                                                 \
            GTEST_SKIP() << ::test_support::corpusMissingMarker() << ds_missing_corpus_;      \
        }                                                                                     \
    } while (0)

// The text a skip for an absent corpus starts with.
const char* corpusMissingMarker();
// Those of dirs that are not folders, joined by ", "; empty when all are.
std::string missingFolders(const std::vector<std::string>& dirs);
// Whether DOCSEAL_REQUIRE_CORPUS is set (to anything but "" or "0").
bool corpusRequired();

// A new folder "/tmp/docseal-<tag>-XXXXXX"; empty on failure.
std::string makeTempDir(const std::string& tag);
// Removes a folder made by makeTempDir (nothing else); DOCSEAL_KEEP_TEST_FILES=1
// keeps the files for a look after a failure.
void removeTree(const std::string& dir);

// A temporary folder that lives as long as the object.
class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace test_support
