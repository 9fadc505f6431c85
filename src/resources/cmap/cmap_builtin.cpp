// The built-in CMaps: a fixed table of 257 names. Most rows are read, the
// first time they are used, from the CMap files of the poppler-data package
// (Adobe's CMap resources); the Identity CMaps and the empty records are made
// here. A file path is only ever made from a row of this table, never from a
// name that a document gives. Rows whose CMap has no packaged source are
// listed but not built in: loading them fails as for an unknown name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "resources/cmap/cmap.h"
#include "streams/stream.h"

namespace {

// Root of the packaged CMap files. A row's path is this directory, then the row's dir, then its
// file or its name, for example root/Adobe-Japan1/90ms-RKSJ-H.
const char kCMapDir[] = "/usr/share/poppler/cMap";

// The largest packaged CMap file is about 330 KB.
const long kMaxFileSize = 8L << 20;

// Selects how makeRecord builds a row's record. None rows are still found by findRow, but both
// loadSystemCMapAt and pdf_IsBuiltInCMapAvailable treat them as unknown names.
enum class Source {
    File,         // dir/file (file defaults to the row's name)
    IdentityH,    // made here
    IdentityV,
    IdentityUTF16H,
    IdentityUTF16V,
    Empty,        // a record without code space or ranges
    None,         // no packaged source: not built in
};

// One table row. name is the lookup key. dir and file are read only for Source::File, and file,
// when set, replaces the name as the file name, so several rows can share one file.
struct Row {
    const char* name;
    Source source;
    const char* dir;
    const char* file;
};

// Sorted by name in byte order.
const Row kRows[] = {
    {"78-EUC-H", Source::File, "Adobe-Japan1", nullptr},
    {"78-EUC-V", Source::File, "Adobe-Japan1", nullptr},
    {"78-H", Source::File, "Adobe-Japan1", nullptr},
    {"78-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"78-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"78-V", Source::File, "Adobe-Japan1", nullptr},
    {"78ms-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"78ms-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"83pv-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"90ms-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"90ms-RKSJ-UCS2", Source::File, "Adobe-Japan1", nullptr},
    {"90ms-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"90msp-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"90msp-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"90pv-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"90pv-RKSJ-UCS2", Source::File, "Adobe-Japan1", nullptr},
    {"90pv-RKSJ-UCS2C", Source::File, "Adobe-Japan1", nullptr},
    {"90pv-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"Add-H", Source::File, "Adobe-Japan1", nullptr},
    {"Add-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"Add-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"Add-V", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-CNS1-0", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-1", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-2", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-3", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-4", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-5", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-6", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-B5pc", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-ETen-B5", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-ETenms-B5", Source::File, "Adobe-CNS1", "Adobe-CNS1-ETen-B5"},
    {"Adobe-CNS1-H-CID", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-H-Host", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-H-Mac", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-CNS1-UCS2", Source::File, "Adobe-CNS1", nullptr},
    {"Adobe-GB1-0", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-1", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-2", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-3", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-4", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-5", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-GBK-EUC", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-GBpc-EUC", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-H-CID", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-H-Host", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-H-Mac", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-GB1-UCS2", Source::File, "Adobe-GB1", nullptr},
    {"Adobe-Japan1-0", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-1", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-2", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-3", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-4", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-5", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-6", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-90ms-RKSJ", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-90pv-RKSJ", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-H-CID", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-H-Host", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-H-Mac", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-PS-H", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-PS-V", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan1-UCS2", Source::File, "Adobe-Japan1", nullptr},
    {"Adobe-Japan2-0", Source::File, "Adobe-Japan2", nullptr},
    {"Adobe-Korea1-0", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-1", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-2", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-H-CID", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-H-Host", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-H-Mac", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-KSCms-UHC", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-KSCpc-EUC", Source::File, "Adobe-Korea1", nullptr},
    {"Adobe-Korea1-UCS2", Source::File, "Adobe-Korea1", nullptr},
    {"B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"B5pc-H", Source::File, "Adobe-CNS1", nullptr},
    {"B5pc-UCS2", Source::File, "Adobe-CNS1", nullptr},
    {"B5pc-UCS2C", Source::File, "Adobe-CNS1", nullptr},
    {"B5pc-V", Source::File, "Adobe-CNS1", nullptr},
    {"CNS-EUC-H", Source::File, "Adobe-CNS1", nullptr},
    {"CNS-EUC-V", Source::File, "Adobe-CNS1", nullptr},
    {"CNS01-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS02-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS03-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS04-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS05-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS06-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS07-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS1-H", Source::File, "Adobe-CNS1", nullptr},
    {"CNS1-V", Source::File, "Adobe-CNS1", nullptr},
    {"CNS15-RKSJ-H", Source::None, nullptr, nullptr},
    {"CNS2-H", Source::File, "Adobe-CNS1", nullptr},
    {"CNS2-V", Source::File, "Adobe-CNS1", nullptr},
    {"DefaultCMYK", Source::Empty, nullptr, nullptr},
    {"DefaultGray", Source::Empty, nullptr, nullptr},
    {"DefaultRGB", Source::Empty, nullptr, nullptr},
    {"ETHK-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"ETHK-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"ETen-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"ETen-B5-UCS2", Source::File, "Adobe-CNS1", nullptr},
    {"ETen-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"ETenms-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"ETenms-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"EUC-H", Source::File, "Adobe-Japan1", nullptr},
    {"EUC-V", Source::File, "Adobe-Japan1", nullptr},
    {"Ext-H", Source::File, "Adobe-Japan1", nullptr},
    {"Ext-RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"Ext-RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"Ext-V", Source::File, "Adobe-Japan1", nullptr},
    {"GB-EUC-H", Source::File, "Adobe-GB1", nullptr},
    {"GB-EUC-V", Source::File, "Adobe-GB1", nullptr},
    {"GB-H", Source::File, "Adobe-GB1", nullptr},
    {"GB-RKSJ-H", Source::None, nullptr, nullptr},
    {"GB-V", Source::File, "Adobe-GB1", nullptr},
    {"GBK-EUC-H", Source::File, "Adobe-GB1", nullptr},
    {"GBK-EUC-UCS2", Source::File, "Adobe-GB1", nullptr},
    {"GBK-EUC-V", Source::File, "Adobe-GB1", nullptr},
    {"GBK2K-H", Source::File, "Adobe-GB1", nullptr},
    {"GBK2K-V", Source::File, "Adobe-GB1", nullptr},
    {"GBKp-EUC-H", Source::File, "Adobe-GB1", nullptr},
    {"GBKp-EUC-V", Source::File, "Adobe-GB1", nullptr},
    {"GBT-EUC-H", Source::File, "Adobe-GB1", nullptr},
    {"GBT-EUC-V", Source::File, "Adobe-GB1", nullptr},
    {"GBT-H", Source::File, "Adobe-GB1", nullptr},
    {"GBT-RKSJ-H", Source::None, nullptr, nullptr},
    {"GBT-V", Source::File, "Adobe-GB1", nullptr},
    {"GBTpc-EUC-H", Source::File, "Adobe-GB1", nullptr},
    {"GBTpc-EUC-V", Source::File, "Adobe-GB1", nullptr},
    {"GBpc-EUC-H", Source::File, "Adobe-GB1", nullptr},
    {"GBpc-EUC-UCS2", Source::File, "Adobe-GB1", nullptr},
    {"GBpc-EUC-UCS2C", Source::File, "Adobe-GB1", nullptr},
    {"GBpc-EUC-V", Source::File, "Adobe-GB1", nullptr},
    {"H", Source::File, "Adobe-Japan1", nullptr},
    {"HK-RKSJ-H", Source::None, nullptr, nullptr},
    {"HKdla-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"HKdla-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"HKdlb-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"HKdlb-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"HKgccs-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"HKgccs-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"HKm314-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"HKm314-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"HKm471-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"HKm471-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"HKscs-B5-H", Source::File, "Adobe-CNS1", nullptr},
    {"HKscs-B5-V", Source::File, "Adobe-CNS1", nullptr},
    {"Hankaku", Source::File, "Adobe-Japan1", nullptr},
    {"Hiragana", Source::File, "Adobe-Japan1", nullptr},
    {"Hojo-EUC-H", Source::File, "Adobe-Japan1", nullptr},
    {"Hojo-EUC-V", Source::File, "Adobe-Japan1", nullptr},
    {"Hojo-H", Source::File, "Adobe-Japan1", nullptr},
    {"Hojo-RKSJ-H", Source::None, nullptr, nullptr},
    {"Hojo-V", Source::File, "Adobe-Japan1", nullptr},
    {"Identity-H", Source::IdentityH, nullptr, nullptr},
    {"Identity-UTF16-H", Source::IdentityUTF16H, nullptr, nullptr},
    {"Identity-UTF16-V", Source::IdentityUTF16V, nullptr, nullptr},
    {"Identity-V", Source::IdentityV, nullptr, nullptr},
    {"KSC-EUC-H", Source::File, "Adobe-Korea1", nullptr},
    {"KSC-EUC-V", Source::File, "Adobe-Korea1", nullptr},
    {"KSC-H", Source::File, "Adobe-Korea1", nullptr},
    {"KSC-Johab-H", Source::File, "Adobe-Korea1", nullptr},
    {"KSC-Johab-V", Source::File, "Adobe-Korea1", nullptr},
    {"KSC-RKSJ-H", Source::None, nullptr, nullptr},
    {"KSC-V", Source::File, "Adobe-Korea1", nullptr},
    {"KSC2-RKSJ-H", Source::None, nullptr, nullptr},
    {"KSCms-UHC-H", Source::File, "Adobe-Korea1", nullptr},
    {"KSCms-UHC-HW-H", Source::File, "Adobe-Korea1", nullptr},
    {"KSCms-UHC-HW-V", Source::File, "Adobe-Korea1", nullptr},
    {"KSCms-UHC-UCS2", Source::File, "Adobe-Korea1", nullptr},
    {"KSCms-UHC-V", Source::File, "Adobe-Korea1", nullptr},
    {"KSCpc-EUC-H", Source::File, "Adobe-Korea1", nullptr},
    {"KSCpc-EUC-UCS2", Source::File, "Adobe-Korea1", nullptr},
    {"KSCpc-EUC-UCS2C", Source::File, "Adobe-Korea1", nullptr},
    {"KSCpc-EUC-V", Source::File, "Adobe-Korea1", nullptr},
    {"Katakana", Source::File, "Adobe-Japan1", nullptr},
    {"Latin1", Source::Empty, nullptr, nullptr},
    {"NWP-H", Source::File, "Adobe-Japan1", nullptr},
    {"NWP-V", Source::File, "Adobe-Japan1", nullptr},
    {"RKSJ-H", Source::File, "Adobe-Japan1", nullptr},
    {"RKSJ-V", Source::File, "Adobe-Japan1", nullptr},
    {"Roman", Source::File, "Adobe-Japan1", nullptr},
    {"StandardEncoding", Source::Empty, nullptr, nullptr},
    {"TCVN-RKSJ-H", Source::None, nullptr, nullptr},
    {"TrivialCMYK", Source::Empty, nullptr, nullptr},
    {"UCS2-90ms-RKSJ", Source::File, "Adobe-Japan1", nullptr},
    {"UCS2-90pv-RKSJ", Source::File, "Adobe-Japan1", nullptr},
    {"UCS2-B5pc", Source::File, "Adobe-CNS1", nullptr},
    {"UCS2-ETen-B5", Source::File, "Adobe-CNS1", nullptr},
    {"UCS2-GBK-EUC", Source::File, "Adobe-GB1", nullptr},
    {"UCS2-GBpc-EUC", Source::File, "Adobe-GB1", nullptr},
    {"UCS2-KSCms-UHC", Source::File, "Adobe-Korea1", nullptr},
    {"UCS2-KSCpc-EUC", Source::File, "Adobe-Korea1", nullptr},
    {"UniCNS-UCS2-H", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UCS2-V", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UTF16-H", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UTF16-V", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UTF32-H", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UTF32-V", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UTF8-H", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-UTF8-V", Source::File, "Adobe-CNS1", nullptr},
    {"UniCNS-X", Source::File, "Adobe-CNS1", "UniCNS-UTF32-H"},
    {"UniGB-UCS2-H", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UCS2-V", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UTF16-H", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UTF16-V", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UTF32-H", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UTF32-V", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UTF8-H", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-UTF8-V", Source::File, "Adobe-GB1", nullptr},
    {"UniGB-X", Source::File, "Adobe-GB1", "UniGB-UTF32-H"},
    {"UniHojo-UCS2-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UCS2-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UTF16-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UTF16-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UTF32-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UTF32-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UTF8-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniHojo-UTF8-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UCS2-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UCS2-HW-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UCS2-HW-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UCS2-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UTF16-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UTF16-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UTF32-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UTF32-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UTF8-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-UTF8-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS-X", Source::File, "Adobe-Japan1", "UniJIS-UTF32-H"},
    {"UniJIS-X16", Source::File, "Adobe-Japan1", "UniJIS-UTF16-H"},
    {"UniJIS-X32", Source::File, "Adobe-Japan1", "UniJIS-UTF32-H"},
    {"UniJIS-X8", Source::File, "Adobe-Japan1", "UniJIS-UTF8-H"},
    {"UniJIS2004-UTF16-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS2004-UTF16-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS2004-UTF32-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS2004-UTF32-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS2004-UTF8-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJIS2004-UTF8-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISPro-UCS2-HW-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISPro-UCS2-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISPro-UTF8-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISX0213-UTF32-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISX0213-UTF32-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISX02132004-UTF32-H", Source::File, "Adobe-Japan1", nullptr},
    {"UniJISX02132004-UTF32-V", Source::File, "Adobe-Japan1", nullptr},
    {"UniKS-UCS2-H", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UCS2-V", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UTF16-H", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UTF16-V", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UTF32-H", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UTF32-V", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UTF8-H", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-UTF8-V", Source::File, "Adobe-Korea1", nullptr},
    {"UniKS-X", Source::File, "Adobe-Korea1", "UniKS-UTF32-H"},
    {"Unicode", Source::Empty, nullptr, nullptr},
    {"V", Source::File, "Adobe-Japan1", nullptr},
    {"WP-Symbol", Source::File, "Adobe-Japan1", nullptr},
};

// kRows must stay sorted in strcmp order for findRow's binary search; a row out of place can no
// longer be found.
const int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));
// The records array and the names array are both sized 257 by hand; this check keeps the table in
// step with them.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 257, "the built-in table has 257 rows");

// The freeData hook of a CMap whose record is shared through recordSlot or was taken by
// takeRecord. It frees nothing, so destroying such a CMap leaves the record alive.
void keepRecord(Pdf_CMapData*) {}

// Releases a record built here together with its range and table arrays, all allocated with calloc
// or realloc. It runs when a slot's unique_ptr is destroyed.
void freeRecord(Pdf_CMapData* d)
{
    if (!d) return;
    std::free(d->ranges);
    std::free(d->table);
    std::free(d);
}

// Lets unique_ptr release records with free, matching how they were allocated, instead of delete.
struct RecordDeleter {
    void operator()(Pdf_CMapData* d) const { freeRecord(d); }
};

// The records of the rows loaded so far; they live until the library is
// unloaded and are shared by every CMap loaded from their row.
std::unique_ptr<Pdf_CMapData, RecordDeleter>& recordSlot(int row)
{
    // Filled lazily, one slot per row index, and released only at static destruction. Every CMap
    // loaded from a row points at this same record, and none of them owns it.
    static std::unique_ptr<Pdf_CMapData, RecordDeleter> records[257];
    return records[row];
}

// snprintf truncates to size - 1 characters and always terminates, so a 70-character name in the
// 64-byte cmapName keeps its first 63 characters.
void setText(char* field, size_t size, const char* text)
{
    std::snprintf(field, size, "%s", text);
}

// Zeroed like the record a Pdf_CMap constructor makes: no code space, no ranges and wmode 0; only
// the name is set. Throws bad_alloc when calloc fails.
Pdf_CMapData* newRecord(const char* name)
{
    auto* d = static_cast<Pdf_CMapData*>(std::calloc(1, sizeof(Pdf_CMapData)));
    if (!d) throw std::bad_alloc();
    setText(d->cmapName, sizeof d->cmapName, name);
    return d;
}

// Takes the record out of a CMap that built it.
Pdf_CMapData* takeRecord(Pdf_CMap& m)
{
    // Detaches the record and installs keepRecord. The builder's destructor then calls freeData on
    // null, which does nothing, so the record passes to the caller.
    Pdf_CMapData* d = m.data;
    m.data = nullptr;
    m.freeData = keepRecord;
    return d;
}

// Built through a temporary CMap so the usual builders fill it: one two-byte code space 0000-FFFF
// and one CMAP_RANGE mapping each code to itself, for example 0x1234 to 0x1234. If a builder
// throws, the temporary frees the record.
Pdf_CMapData* makeIdentity(const char* name, const char* ordering)
{
    Pdf_CMap m;
    setText(m.data->cmapName, sizeof m.data->cmapName, name);
    setText(m.data->registry, sizeof m.data->registry, "Adobe");
    setText(m.data->ordering, sizeof m.data->ordering, ordering);
    m.addCodeSpace(0, 0xFFFF, 2);
    m.addRange(0, 0xFFFF, CMAP_RANGE, 0);
    return takeRecord(m);
}

// The vertical Identity records have no code space or ranges of their own. wmode 1, plus the
// horizontal row's name in usecmapName, makes loadSystemCMapAt attach that row as parent, and
// lookup then uses the parent's ranges.
Pdf_CMapData* makeVertical(const char* name, const char* horizontal, const char* ordering)
{
    Pdf_CMapData* d = newRecord(name);
    setText(d->registry, sizeof d->registry, "Adobe");
    setText(d->ordering, sizeof d->ordering, ordering);
    d->wmode = 1;
    setText(d->usecmapName, sizeof d->usecmapName, horizontal);
    return d;
}

// Reads and parses one file row into a new record owned by the caller; any failure throws
// PdfException, and no record is returned.
Pdf_CMapData* readFile(const Row& row)
{
    // The path is built only from the row's constants, never from the name that was asked for.
    std::string path = std::string(kCMapDir) + "/" + row.dir + "/" + (row.file ? row.file : row.name);
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file fails the load with the row name and path in the message; the slot stays
    // empty.
    if (!f) throw PdfException("built-in cmap %s: cannot open %s", row.name, path.c_str());
    std::vector<unsigned char> bytes;
    // Reads in 64 KB pieces into a stack buffer, so the vector grows only by the bytes actually
    // read.
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before each append, so at most 8 MiB (8 << 20 bytes) is ever buffered; the file
        // is closed before throwing.
        if (long(bytes.size() + got) > kMaxFileSize) {
            std::fclose(f);
            throw PdfException("built-in cmap %s: %s is too large", row.name, path.c_str());
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(f);
    // parseCMap may throw. m still owns the record then, and its destructor frees it, so no
    // half-built record reaches a slot.
    Pdf_CMap m;
    streams::MemoryInputStream in(bytes.data(), bytes.size());
    m.parseCMap(&in);
    // A row read from another row's file (the shared Unicode parents and
    // the alias rows) carries its own name.
    if (row.file) setText(m.data->cmapName, sizeof m.data->cmapName, row.name);
    // Ownership passes to the caller, which stores the record in the row's slot.
    return takeRecord(m);
}

Pdf_CMapData* makeRecord(const Row& row)
{
    // The Identity-V rows get their horizontal counterpart as parent and share its ordering; Empty
    // rows carry only their name.
    switch (row.source) {
    case Source::File:
        return readFile(row);
    case Source::IdentityH:
        return makeIdentity(row.name, "Identity");
    case Source::IdentityV:
        return makeVertical(row.name, "Identity-H", "Identity");
    case Source::IdentityUTF16H:
        return makeIdentity(row.name, "Identity-UTF16");
    case Source::IdentityUTF16V:
        return makeVertical(row.name, "Identity-UTF16-H", "Identity-UTF16");
    case Source::Empty:
        return newRecord(row.name);
    case Source::None:
        break;
    }
    // Reached only for Source::None, which loadSystemCMapAt rejects before calling this.
    return nullptr;
}

// Binary search by strcmp over the sorted rows; returns the row index, or -1 when the name is
// absent.
int findRow(const std::string& name)
{
    int lo = 0, hi = kRowCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name.c_str(), kRows[mid].name);
        // strcmp stops at the first NUL, so a name with an embedded NUL, such as "Identity-H\0x",
        // would compare equal to "Identity-H"; the length check rejects it.
        if (c == 0) return name.size() == std::strlen(kRows[mid].name) ? mid : -1;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

}  // namespace

// Starts the parent chain at depth 0.
void Pdf_CMap::loadSystemCMap(const std::string& name)
{
    loadSystemCMapAt(name, 0);
}

// Points this CMap at the shared record of the named row, building the record on first use, then
// loads any usecmap parent the record names.
void Pdf_CMap::loadSystemCMapAt(const std::string& name, int depth)
{
    GF_TRACE("load system cmap %s {\n", name.c_str());
    int row = findRow(name);
    // Unknown names and rows without a source throw the same error, and the CMap is left
    // unchanged.
    if (row < 0 || kRows[row].source == Source::None) {
        GF_TRACE("not found predefined cmap : %s", name.c_str());
        throw PdfException("not found predefined cmap : %s", name.c_str());
    }
    auto& slot = recordSlot(row);
    // Built on first use. If makeRecord throws, the slot stays empty, so the next load tries
    // again.
    if (!slot) slot.reset(makeRecord(kRows[row]));

    // Releases the record this CMap held so far, as its current freeData dictates (freeOwnedData
    // for a fresh CMap). keepRecord then stops the destructor from freeing what the slot owns.
    freeData(data);
    data = slot.get();
    freeData = keepRecord;

    // A named parent is loaded into a new CMap for each load. Its record comes from its own slot,
    // so only the Pdf_CMap wrapper is new.
    if (data->usecmapName[0]) {
        GF_TRACE("usecmap %s\n", data->usecmapName);
        // Depth counts from 0 at the requested row, so at most eight maps are loaded. A row that
        // names itself, directly or through others, ends in this exception instead of recursing
        // without end.
        if (depth + 1 >= kMaxChainDepth)
            throw PdfException("built-in cmap %s: usecmap chain too deep", name.c_str());
        Pdf_CMapR p(new Pdf_CMap);
        p->loadSystemCMapAt(data->usecmapName, depth + 1);
        // data is the shared record here. When it has no code space, setUseCMap copies the
        // parent's code space into the slot's record, so later loads of the row find it already
        // filled.
        setUseCMap(p);
    }
    GF_TRACE("}\n");
}

// The array is filled on the first call, detected by a null first entry, and holds the 257 names
// in table order; count receives kRowCount.
const char* const* pdf_BuiltInCMapNames(int* count)
{
    static const char* names[257];
    if (!names[0])
        for (int i = 0; i < kRowCount; ++i) names[i] = kRows[i].name;
    *count = kRowCount;
    return names;
}

// Uses the same name test as loadSystemCMapAt, so true means the name is accepted; reading the
// row's file can still fail.
bool pdf_IsBuiltInCMapAvailable(const std::string& name)
{
    int row = findRow(name);
    return row >= 0 && kRows[row].source != Source::None;
}
