// Every font that pdffonts lists in the corpus files loads through the
// resource cache or fails cleanly (a null font), and a loaded font agrees
// with pdffonts on its base name, whether it is embedded, and its type.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "file/crypt.h"
#include "file/file.h"
#include "resources/fonts/font.h"
#include "streams/stream.h"
#include "support/test_util.h"

namespace {

struct Listed {
    std::string name;  // empty for "[none]"
    std::string type;
    bool embedded = false;
    int num = 0, gen = 0;
};

// pdffonts' type names, longest first, and what they say about our font:
// kind, the descendant's subtype of a composite font, and the format of an
// embedded program.
struct TypeRow {
    const char* pdffonts;
    Pdf_Font::FontKind kind;
    const char* cidSubtype;
    Pdf_Font::FT_FORMAT embeddedFormat;
};
const TypeRow kTypes[] = {
    {"CID TrueType (OT)", Pdf_Font::FONT_UNSET, "CIDFontType2", Pdf_Font::FT_FORMAT_TRUETYPE},
    {"CID Type 0C (OT)", Pdf_Font::FONT_UNSET, "CIDFontType0", Pdf_Font::FT_FORMAT_CFF},
    {"CID TrueType", Pdf_Font::FONT_UNSET, "CIDFontType2", Pdf_Font::FT_FORMAT_TRUETYPE},
    {"CID Type 0C", Pdf_Font::FONT_UNSET, "CIDFontType0", Pdf_Font::FT_FORMAT_CFF},
    {"CID Type 0", Pdf_Font::FONT_UNSET, "CIDFontType0", Pdf_Font::FT_FORMAT_CID_TYPE1},
    {"TrueType (OT)", Pdf_Font::FONT_TRUETYPE, "", Pdf_Font::FT_FORMAT_TRUETYPE},
    {"Type 1C (OT)", Pdf_Font::FONT_TYPE1, "", Pdf_Font::FT_FORMAT_CFF},
    {"TrueType", Pdf_Font::FONT_TRUETYPE, "", Pdf_Font::FT_FORMAT_TRUETYPE},
    {"Type 1C", Pdf_Font::FONT_TYPE1, "", Pdf_Font::FT_FORMAT_CFF},
    {"Type 1", Pdf_Font::FONT_TYPE1, "", Pdf_Font::FT_FORMAT_TYPE1},
    {"Type 3", Pdf_Font::FONT_TYPE3, "", Pdf_Font::FT_FORMAT_OTHER},
    {"unknown", Pdf_Font::FONT_UNSET, "", Pdf_Font::FT_FORMAT_OTHER},
};

const TypeRow* typeRow(const std::string& type)
{
    for (const TypeRow& row : kTypes)
        if (type == row.pdffonts) return &row;
    return nullptr;
}

// One pdffonts line: name, type, encoding, emb, sub, uni, object number and
// generation; the name and the type may hold spaces.
bool parseLine(const std::string& line, Listed* out)
{
    std::istringstream in(line);
    std::vector<std::string> tokens;
    std::string t;
    while (in >> t) tokens.push_back(t);
    if (tokens.size() < 8) return false;
    const size_t n = tokens.size();
    out->num = std::atoi(tokens[n - 2].c_str());
    out->gen = std::atoi(tokens[n - 1].c_str());
    out->embedded = tokens[n - 5] == "yes";
    std::string head;
    for (size_t i = 0; i + 6 < n; ++i) head += (i ? " " : "") + tokens[i];
    for (const TypeRow& row : kTypes) {
        std::string type = row.pdffonts;
        if (head.size() > type.size() && head.compare(head.size() - type.size(), type.size(), type) == 0 &&
            head[head.size() - type.size() - 1] == ' ') {
            out->type = type;
            out->name = head.substr(0, head.size() - type.size() - 1);
            if (out->name == "[none]") out->name.clear();
            return true;
        }
    }
    return false;
}

// pdffonts over every file in one shell run, each file headed by "== path".
std::vector<std::pair<std::string, std::vector<Listed>>> listCorpusFonts(const std::vector<std::string>& files)
{
    test_support::TempDir dir("fontcorpus");
    std::string list;
    for (const std::string& f : files) list += f + "\n";
    test_support::writeFile(dir.file("files"), list);
    std::string out;
    test_support::run("while IFS= read -r f; do echo \"== $f\"; prlimit --cpu=10 pdffonts \"$f\" 2>/dev/null | tail -n +3; "
                      "done < " + test_support::shellQuote(dir.file("files")),
                      &out);
    std::vector<std::pair<std::string, std::vector<Listed>>> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("== ", 0) == 0) {
            result.push_back({line.substr(3), {}});
            continue;
        }
        Listed l;
        if (!result.empty() && parseLine(line, &l)) result.back().second.push_back(l);
    }
    return result;
}

std::unique_ptr<Pdf_File> openFile(const std::string& path)
{
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    streams::InputStream* in = new streams::FileInputStream(path);
    try {
        file->loadXref(in);
    } catch (const PdfException&) {
        if (file->repairXref(in)) return nullptr;
    }
    try {
        file->createDecryptor();
        if (file->readCrypt) {
            bool owner = false;
            if (!file->readCrypt->setPassword("", &owner)) return nullptr;
        }
    } catch (const PdfException&) {
        return nullptr;
    }
    return file;
}

bool isFontDict(const Gf_DictR& dict)
{
    Gf_NameR subtype = dict.getItem("Subtype").asName();
    if (subtype.isEmpty()) return false;
    const std::string s = subtype.toName();
    Gf_NameR type = dict.getItem("Type").asName();
    const bool typed = !type.isEmpty() && std::string(type.toName()) == "Font";
    return (typed && (s == "Type0" || s == "Type1" || s == "MMType1" || s == "TrueType" || s == "Type3")) ||
           (!typed && (s == "Type0" || s == "Type1" || s == "MMType1" || s == "TrueType") && dict.hasItem("BaseFont"));
}

// Every font dictionary of every corpus file loads or fails cleanly (a null
// font); files whose fonts differ from those already seen are then compared
// with pdffonts (one process per file, so only one file per kind of font).
TEST(FontCorpus, FontsLoadAndAgreeWithPdffonts)
{
    DS_NEED_CORPUS(DOCSEAL_CORPUS_DIR, DOCSEAL_PDFIUM_CORPUS_DIR);
    std::vector<std::string> files;
    for (const test_support::Corpus& corpus : test_support::corpora())
        for (const std::string& name : test_support::listFiles(corpus.dir, ".pdf"))
            files.push_back(std::string(corpus.dir) + "/" + name);
    ASSERT_FALSE(files.empty());
    ASSERT_TRUE(test_support::haveTool("pdffonts"));
    initEngine();

    int found = 0, loadedAll = 0;
    std::set<std::string> seen;
    std::vector<std::string> compare;
    for (const std::string& path : files) {
        std::unique_ptr<Pdf_File> file = openFile(path);
        if (!file) continue;
        bool fresh = false;
        for (size_t n = 1; n < file->tableSize(); ++n) {
            Gf_DictR dict = file->resolve(Gf_RefR(static_cast<int>(n), 0)).asDict();
            if (dict.isEmpty() || !isFontDict(dict)) continue;
            ++found;
            Pdf_FontR font = file->resourceManager->takeFont(file.get(), Gf_RefR(static_cast<int>(n), 0), true);
            if (!font) continue;
            ++loadedAll;
            std::string signature = std::to_string(font->kind) + "|" + font->baseFont + "|" +
                                    std::to_string(font->descriptor && !font->descriptor->program.empty()) + "|" +
                                    std::to_string(fontFormat(font->face));
            if (seen.insert(signature).second) fresh = true;
        }
        file->resourceManager->purgeUnused();
        if (fresh) compare.push_back(path);
    }
    std::printf("font dictionaries %d, loaded %d; files compared with pdffonts %zu\n", found, loadedAll,
                compare.size());
    EXPECT_GT(loadedAll, found * 9 / 10);
    if (test_support::kSanitized) return;  // the optimised tree compares with pdffonts

    int listed = 0, loaded = 0, failed = 0, embedded = 0;
    for (const auto& [path, fonts] : listCorpusFonts(compare)) {
        if (fonts.empty()) continue;
        std::unique_ptr<Pdf_File> file = openFile(path);
        if (!file) continue;
        for (const Listed& l : fonts) {
            if (l.num <= 0) continue;
            ++listed;
            SCOPED_TRACE(path + " object " + std::to_string(l.num) + " " + l.name + " (" + l.type + ")");
            Pdf_FontR font = file->resourceManager->takeFont(file.get(), Gf_RefR(l.num, l.gen), true);
            if (!font) {
                ++failed;
                continue;
            }
            ++loaded;
            const TypeRow* row = typeRow(l.type);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(font->kind, row->kind);
            if (font->kind == Pdf_Font::FONT_UNSET) {
                Gf_NameR subtype = font->fontDict.getItem("Subtype").asName();
                EXPECT_STREQ(subtype.isEmpty() ? "" : subtype.toName(), row->cidSubtype);
            }
            // A Type 3 font's glyph procedures are always in the file.
            const bool ours = font->kind == Pdf_Font::FONT_TYPE3 ||
                              (font->descriptor && !font->descriptor->isSubstitute && !font->descriptor->program.empty());
            EXPECT_EQ(ours, l.embedded);
            if (ours) {
                ++embedded;
                EXPECT_EQ(fontFormat(font->face), row->embeddedFormat);
            }
            if (font->kind == Pdf_Font::FONT_UNSET) {
                // pdffonts names the Type0 font; ours is its descendant's name.
                EXPECT_EQ(l.name.compare(0, font->baseFont.size(), font->baseFont), 0) << font->baseFont;
            } else {
                EXPECT_EQ(font->baseFont, l.name);
            }
        }
    }
    std::printf("fonts listed %d, loaded %d (embedded %d), failed cleanly %d\n", listed, loaded, embedded, failed);
    EXPECT_GT(loaded, listed * 9 / 10);
}

}  // namespace
