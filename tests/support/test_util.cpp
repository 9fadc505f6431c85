/*
 * Implements the shared test helpers with POSIX calls. Commands run through the shell via popen or
 * system, files are read and written whole with fstreams, and folders are listed with opendir and
 * readdir. corpusReferences writes its file list into a TempDir and runs corpus_refs.py with
 * python(), quoting each argument with shellQuote; corpusReference then maps one file to its PPM
 * name in that folder. TempDir pairs makeTempDir with removeTree, so a folder is made in the
 * constructor and removed in the destructor.
 */
#include "support/test_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test_support {

std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s', which the shell reads back as the original text.
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int run(const std::string& command, std::string* out, Stderr errors)
{
    std::string full = command;
    // Keep appends nothing, so standard error stays the test's own.
    if (errors == Stderr::Drop)
        full += " 2>/dev/null";
    else if (errors == Stderr::Merge)
        full += " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    // pclose gives a wait status: only a normal exit yields its exit code, while a signal or a
    // failed pclose gives -1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const char* name)
{
    // system returns 0 only when command -v found the name; its output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string python()
{
    if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return haveTool("python3") ? "python3" : std::string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, not an error.
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a short write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> listFiles(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listFilesBelow(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> paths;
    // Depth-first with an explicit stack; subfolders that cannot be opened are skipped silently.
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
        std::string folder = pending.back();
        pending.pop_back();
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder + "/" + name;
            struct stat st;
            // lstat does not follow symbolic links, so linked folders are never entered and links
            // to files are never listed.
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                pending.push_back(path);
            } else if (S_ISREG(st.st_mode) && name.size() > suffix.size() &&
                       name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                paths.push_back(path);
            }
        }
        closedir(d);
    }
    // Sorted so the order does not depend on readdir.
    std::sort(paths.begin(), paths.end());
    return paths;
}

const std::vector<Corpus>& corpora()
{
    static const std::vector<Corpus> list = {
        {"qpdf-qtest", DOCSEAL_CORPUS_DIR},
        {"pdfium-testing", DOCSEAL_PDFIUM_CORPUS_DIR},
    };
    return list;
}

const char* corpusMissingMarker()
{
    return DOCSEAL_CORPUS_MISSING;
}

std::string missingFolders(const std::vector<std::string>& dirs)
{
    std::string missing;
    for (const std::string& dir : dirs) {
        struct stat st;
        // A path that exists but is not a folder counts as missing too.
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (!missing.empty()) missing += ", ";
        missing += dir;
    }
    return missing;
}

bool corpusRequired()
{
    const char* value = std::getenv("DOCSEAL_REQUIRE_CORPUS");
    return value && *value && std::string(value) != "0";
}

std::string corpusReferenceFolder()
{
    const std::string folder = std::string(DOCSEAL_BINARY_DIR) + "/corpus-refs";
    // The third argument 1 replaces any value the process inherited.
    setenv("DOCSEAL_CORPUS_REFS", folder.c_str(), 1);
    return folder;
}

std::string corpusReferences(const std::vector<std::string>& files)
{
    const std::string folder = corpusReferenceFolder();
    std::string list;
    for (const std::string& f : files) list += f + "\n";
    TempDir dir("corpus-refs");
    writeFile(dir.file("list"), list);
    // The exit status is ignored; corpusReference later checks which PPM files exist.
    run(python() + " " + shellQuote(std::string(DOCSEAL_SOURCE_DIR) + "/tests/support/corpus_refs.py") + " " +
        shellQuote(folder) + " " + shellQuote(dir.file("list")));
    return folder;
}

std::string corpusReference(const std::string& folder, const std::string& file)
{
    // Resolving relative paths and links first makes each file map to one name; realpath's buffer
    // is malloc'd, hence the free.
    char* real = realpath(file.c_str(), nullptr);
    if (!real) return std::string();
    std::string name = real;
    std::free(real);
    name.erase(0, name.find_first_not_of('/'));
    for (char& c : name)
        if (c == '/') c = '@';
    const std::string path = folder + "/" + name + ".ppm";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

std::string makeTempDir(const std::string& tag)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated
    // buffer rather than the string's own data.
    std::string templ = "/tmp/docseal-" + tag + "-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return std::string();
    return name.data();
}

void removeTree(const std::string& dir)
{
    // Any value, even an empty one, keeps the files.
    if (std::getenv("DOCSEAL_KEEP_TEST_FILES")) return;
    // The prefix check limits rm -rf to folders named like those makeTempDir makes.
    if (!dir.empty() && dir.rfind("/tmp/docseal-", 0) == 0) run("rm -rf " + shellQuote(dir));
}

TempDir::TempDir(const std::string& tag) : path_(makeTempDir(tag))
{
    // Throwing here means a constructed TempDir always has a real path.
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    removeTree(path_);
}

}  // namespace test_support
