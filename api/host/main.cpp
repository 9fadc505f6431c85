// docseal: seals a PDF document from the command line through the exported
// functions of libdocseal.so.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/docseal.h"

namespace {

// Printed for --help and -h; the exit statuses it lists match kResults, usageError and the
// fallback 8 at the end of main.
const char* kUsage =
    "Usage: docseal [options] INPUT.pdf OUTPUT.pdf ATTACHMENT CUSTOM_DATA\n"
    "\n"
    "Attaches ATTACHMENT to the first page of INPUT.pdf in a file-attachment\n"
    "annotation that carries the MD5 digest of CUSTOM_DATA, and saves the\n"
    "document to OUTPUT.pdf encrypted with AES-128 (empty user password, random\n"
    "owner password, no permissions).\n"
    "\n"
    "Options (each may also be written --option=VALUE):\n"
    "  --annot-x N         left edge of the annotation (default 282)\n"
    "  --annot-y N         bottom edge of the annotation (default 406)\n"
    "  --annot-width N     width of the annotation (default 30)\n"
    "  --annot-height N    height of the annotation (default 30)\n"
    "  --annot-png FILE    PNG picture shown as the annotation's appearance\n"
    "  --title TEXT        title watermark line\n"
    "  --title-font NAME   typeface of the title\n"
    "  --title-x N, --title-y N   position of the title (default 155, 650)\n"
    "  --row1 TEXT         first watermark row\n"
    "  --row1-font NAME    typeface of row 1\n"
    "  --row1-x N, --row1-y N     position of row 1 (default 42, 781)\n"
    "  --row2 TEXT         second watermark row\n"
    "  --row2-font NAME    typeface of row 2\n"
    "  --row2-x N, --row2-y N     position of row 2 (default 42, 761)\n"
    "  --help              print this text\n"
    "\n"
    "Exit status: 0 sealed; 2 bad command line; 3 input not loadable (-1000);\n"
    "4 page list not loadable (-1001); 5 attachment not readable (-1002);\n"
    "6 saving failed (-1003); 7 document could not be sealed (-1004);\n"
    "8 any other result.\n";

// Binds an option name to the exported setter it feeds; main calls the setter while parsing, so a
// repeated option leaves its last value in the library's settings.
struct IntOption {
    const char* name;
    void (*set)(int);
};
struct TextOption {
    const char* name;
    void (*set)(const char*);
};

const IntOption kIntOptions[] = {
    {"--annot-x", setAnnotLocateX}, {"--annot-y", setAnnotLocateY}, {"--annot-width", setAnnotWidth},
    {"--annot-height", setAnnotHeight}, {"--title-x", setTitleLocateX}, {"--title-y", setTitleLocateY},
    {"--row1-x", setRow1LocateX},   {"--row1-y", setRow1LocateY},   {"--row2-x", setRow2LocateX},
    {"--row2-y", setRow2LocateY},
};
const TextOption kTextOptions[] = {
    {"--annot-png", setAnnotPngImagePath}, {"--title", setTitleText}, {"--title-font", setTitleTypeface},
    {"--row1", setRow1Text},               {"--row1-font", setRow1Typeface}, {"--row2", setRow2Text},
    {"--row2-font", setRow2Typeface},
};

// Maps a docSeal result to the process exit status and the text printed for it.
struct ResultText {
    int code;
    int status;
    const char* meaning;
};
const ResultText kResults[] = {
    {DOCSEAL_ERR_LOAD, 3, "the input document does not open, not even by a repair"},
    {DOCSEAL_ERR_PAGES, 4, "the page list of the document does not load"},
    {DOCSEAL_ERR_ATTACHMENT, 5, "the attachment file does not open for reading"},
    {DOCSEAL_ERR_SAVE, 6, "saving the output document failed"},
    {DOCSEAL_ERR_SEAL, 7, "the document could not be sealed"},
};

// Reports a command-line fault on stderr; every caller returns its 2 as the exit status.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "docseal: %s\nTry 'docseal --help'.\n", message.c_str());
    return 2;
}

// Accepts only a whole decimal int: "12abc" stops strtol before the end, "3000000000" is refused
// by errno or the range test, and an empty value such as --annot-x= is refused.
bool parseInt(const char* text, int& out)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol reports overflow only by setting errno, so errno is cleared first.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*end || errno || v < -2147483647L - 1 || v > 2147483647L) return false;
    out = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Texts on the command line are in the user's code set.
    std::setlocale(LC_ALL, "");

    std::vector<const char*> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" and any argument after "--" are positional, like any word not starting with
        // '-'.
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            positional.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // "--title-x=10" splits into the name "--title-x" and the value "10"; without '=' the
        // value is the next argument, taken even when it starts with '-'.
        std::string name = arg;
        const char* value = nullptr;
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = arg + eq + 1;
            name.resize(eq);
        }
        bool known = false;
        // The names in the two tables differ, so at most one entry matches; known stays false for
        // an unmatched name.
        for (const IntOption& o : kIntOptions) {
            if (name != o.name) continue;
            known = true;
            if (!value) {
                if (i + 1 >= argc) return usageError(name + " needs a value");
                value = argv[++i];
            }
            int v;
            if (!parseInt(value, v)) return usageError(name + " needs an integer, not '" + value + "'");
            o.set(v);
        }
        for (const TextOption& o : kTextOptions) {
            if (name != o.name) continue;
            known = true;
            if (!value) {
                if (i + 1 >= argc) return usageError(name + " needs a value");
                value = argv[++i];
            }
            // Text values pass through unchecked; an empty one, as in --title=, turns that line
            // off.
            o.set(value);
        }
        if (!known) return usageError("unknown option " + name);
    }
    // Options may appear between the four positional arguments; only their count is checked.
    if (positional.size() != 4)
        return usageError("expected INPUT.pdf OUTPUT.pdf ATTACHMENT CUSTOM_DATA, got " +
                          std::to_string(positional.size()) + " argument(s)");

    // The positional strings go in the order INPUT, OUTPUT, ATTACHMENT, CUSTOM_DATA that docSeal
    // takes.
    int result = docSeal(positional[0], positional[1], positional[2], positional[3]);
    if (result == DOCSEAL_OK) {
        std::printf("docseal: sealed %s into %s\n", positional[0], positional[1]);
        return 0;
    }
    // E.g. -1002 finds its entry and exits with 5 after printing the attachment message.
    for (const ResultText& r : kResults) {
        if (r.code == result) {
            std::fprintf(stderr, "docseal: %d: %s\n", r.code, r.meaning);
            return r.status;
        }
    }
    // A code outside the table still gets a message, and status 8.
    std::fprintf(stderr, "docseal: %d: unexpected result\n", result);
    return 8;
}
