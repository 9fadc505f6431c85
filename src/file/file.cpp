// The object table: loading and caching objects, creating, replacing and
// deleting them, and the free chain.
#include <algorithm>
#include <map>
#include <memory>

#include "base/error.h"
#include "base/log.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "file/lex.h"
#include "file/parse.h"
#include "resources/res_mgr.h"

namespace {

// Deepest nesting of loads one load may cause (an object whose /Length lives
// in an object stream whose /Length ... ); legitimate files need a few.
constexpr size_t kMaxLoadDepth = 64;

// Both 'f' entries read from the file and 'd' entries freed here count as free links of the chain.
bool isFree(char type)
{
    return type == 'f' || type == 'd';
}

// Nearest free entry below k, or entry 0.
size_t predecessorOf(const std::vector<Pdf_XrefEntry>& table, size_t k)
{
    // Scans downward from k - 1; entry 0 is the fallback, as the head of the free chain.
    for (size_t i = k; i-- > 0;) {
        if (isFree(table[i].type)) return i;
    }
    return 0;
}

// Nearest free entry above k, or 0.
size_t successorOf(const std::vector<Pdf_XrefEntry>& table, size_t k)
{
    // 0 means no free entry follows, which ends the chain.
    for (size_t i = k + 1; i < table.size(); ++i) {
        if (isFree(table[i].type)) return i;
    }
    return 0;
}

// Keeps the number on the stack of loads in progress while it lives.
class LoadGuard {
public:
    LoadGuard(std::vector<unsigned>& loading, unsigned number) : loading_(loading)
    {
        // The checks come before the push, so a throw leaves the stack as it was. The destructor
        // pops only what the constructor pushed, also when a load unwinds by exception.
        if (std::find(loading.begin(), loading.end(), number) != loading.end()) {
            throw PdfException("Syntax Error: object %u needs itself to load", number);
        }
        if (loading.size() >= kMaxLoadDepth) {
            throw PdfException("Syntax Error: objects nested too deeply to load (%u)", number);
        }
        loading.push_back(number);
    }
    ~LoadGuard() { loading_.pop_back(); }
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;

private:
    std::vector<unsigned>& loading_;
};

}  // namespace

// ---------------------------------------------------------------------------

Pdf_FilePrivate::Pdf_FilePrivate(Pdf_File* o) : trailer(true), owner(o) {}

Pdf_FilePrivate::~Pdf_FilePrivate()
{
    table.clear();
    source.reset();
}

int64_t Pdf_FilePrivate::maxObjectNumber() const
{
    // Allows 16 object numbers per byte of file, but never fewer than 1,000,000, and never more
    // than PDF_MAX_OBJECT_NUMBER. A 100,000-byte file allows 1,600,000.
    int64_t bySize = std::max<int64_t>(1000000, fileSize * 16);
    return std::min<int64_t>(PDF_MAX_OBJECT_NUMBER, bySize);
}

void Pdf_FilePrivate::measureSource()
{
    fileSize = 0;
    // A source that cannot seek to its end leaves the size at 0, so maxObjectNumber gives its
    // floor.
    if (source && source->seekToEnd()) fileSize = std::max<int64_t>(0, source->tell());
}

Pdf_File::Pdf_File()
{
    priv = new Pdf_FilePrivate(this);
    resourceManager = new Pdf_ResourceManager();
}

Pdf_File::~Pdf_File()
{
    GF_TRACE("closexref %p\n", static_cast<void*>(this));
    delete resourceManager;
    resourceManager = nullptr;
    // Both handlers are owned by the file and deleted with it.
    delete readCrypt;
    readCrypt = nullptr;
    delete writeCrypt;
    writeCrypt = nullptr;
    delete priv;
    priv = nullptr;
}

Gf_DictR Pdf_File::getTrailer() const
{
    return priv->trailer;
}

size_t Pdf_File::tableSize() const
{
    return priv->table.size();
}

bool Pdf_File::isRepaired() const
{
    return priv->repaired;
}

Gf_DictR Pdf_File::resolvedEncryptionDictionary(Gf_DictR dict)
{
    // Values of the encryption dictionary are never encrypted; they are read
    // before any handler exists, so none may decrypt them on loading.
    std::unique_ptr<Pdf_Crypt> held(readCrypt);
    // Restore puts the handler back on every way out, exceptions included, so readCrypt is null
    // only while the dictionary's references load.
    readCrypt = nullptr;
    struct Restore {
        Pdf_Crypt*& slot;
        std::unique_ptr<Pdf_Crypt>& held;
        ~Restore() { slot = held.release(); }
    } restore{readCrypt, held};

    // A copy with every entry resolved, and /CF and each of its crypt filters
    // likewise; the dictionary itself when nothing in it is a reference.
    auto resolvedCopy = [this](Gf_DictR source, bool* changed) {
        Gf_DictR copy(true);
        for (const auto& entry : source.entries()) {
            Gf_ObjectR value = entry.second;
            if (!value.isEmpty() && value.getType() == OBJ_REF) {
                // Follows a chain of references to its end. A value that resolves to nothing or
                // null is dropped from the copy, as if absent.
                value = finalResolve(value);
                *changed = true;
                if (value.isEmpty() || value.getType() == OBJ_NULL) continue;
            }
            copy.putItem(entry.first, value);
        }
        return copy;
    };
    bool changed = false;
    Gf_DictR copy = resolvedCopy(dict, &changed);
    // Each crypt filter of /CF is resolved one level deeper. A filter is replaced in the copy only
    // when it held a reference.
    if (Gf_DictR filters = copy.getItem("CF").asDict()) {
        bool filtersChanged = false;
        Gf_DictR filtersCopy = resolvedCopy(filters, &filtersChanged);
        std::vector<std::pair<std::string, Gf_DictR>> resolvedFilters;
        for (const auto& entry : filtersCopy.entries()) {
            bool filterChanged = false;
            Gf_DictR filter = entry.second.asDict();
            if (filter) filter = resolvedCopy(filter, &filterChanged);
            if (filterChanged) resolvedFilters.emplace_back(entry.first, filter);
        }
        for (const auto& entry : resolvedFilters) filtersCopy.putItem(entry.first, entry.second);
        filtersChanged = filtersChanged || !resolvedFilters.empty();
        if (filtersChanged) copy.putItem("CF", filtersCopy);
        changed = changed || filtersChanged;
    }
    // The caller gets the original dictionary when no entry at any of these levels was a
    // reference.
    return changed ? copy : dict;
}

void Pdf_File::createDecryptor()
{
    Gf_ObjectR encrypt = resolve(priv->trailer.getItem("Encrypt"));
    Gf_DictR encryptDict = encrypt.asDict();
    if (encryptDict.isEmpty()) {
        return;
    }
    Gf_ArrayR id = resolve(priv->trailer.getItem("ID")).asArray();
    // Without /ID, a pair of empty strings stands in; the key then mixes in no identifier bytes.
    if (id.isEmpty()) {
        GF_WARN("This document doesn't have Identifier. It may cause error while decryption.");
        id = Gf_ArrayR(Gf_StringR("", 0), Gf_StringR("", 0));
    }
    encryptDict = resolvedEncryptionDictionary(encryptDict);
    std::unique_ptr<Pdf_Crypt> reader(new Pdf_Crypt());
    std::unique_ptr<Pdf_Crypt> writer(new Pdf_Crypt());
    // Both handlers are set up before the old ones are replaced. If init throws, the unique_ptrs
    // free the new handlers and the file keeps its previous ones.
    reader->init(encryptDict, id);
    writer->init(encryptDict, id);
    delete readCrypt;
    readCrypt = reader.release();
    delete writeCrypt;
    writeCrypt = writer.release();
}

// ---- creating, replacing and deleting ----

Gf_RefR Pdf_File::allocObject()
{
    std::vector<Pdf_XrefEntry>& table = priv->table;
    // Checked before growing, so the table never exceeds PDF_MAX_OBJECT_NUMBER + 1 entries.
    if (static_cast<int64_t>(table.size()) > PDF_MAX_OBJECT_NUMBER) {
        throw PdfException("RangeCheck: too many objects (%d)", static_cast<int>(table.size()));
    }
    GF_TRACE("allocobj");
    table.emplace_back();
    size_t n = table.size() - 1;
    table[n].type = 'a';
    GF_TRACE(" %d %d\n", static_cast<int>(n), 0);
    size_t pred = predecessorOf(table, n);
    // The nearest free entry below the new number, or entry 0, becomes 'd' with link 0, so the
    // chain ends there.
    table[pred].type = 'd';
    table[pred].offset = 0;
    if (!priv->opening) priv->noteEdit();
    return Gf_RefR(static_cast<int>(n), 0);
}

Gf_RefR Pdf_File::addObject(Gf_ObjectR object)
{
    Gf_RefR ref = allocObject();
    updateObject(ref, object);
    return ref;
}

void Pdf_File::removeObject(unsigned number, unsigned generation)
{
    std::vector<Pdf_XrefEntry>& table = priv->table;
    // Entry 0 heads the free chain and is no object.
    if (number >= table.size() || number == 0) {
        throw PdfException("RangeCheck: object number out of range: %d", static_cast<int>(number));
    }
    GF_TRACE("deleteobj %d %d\n", static_cast<int>(number), static_cast<int>(generation));
    Pdf_XrefEntry& e = table[number];
    e.type = 'd';
    // The freed entry links to the next free entry above it, and the nearest free entry below
    // links to it. With free entries 0 and 7, removing 4 makes entry 0 point to 4 and entry 4 to
    // 7. The generation goes up by one.
    e.offset = static_cast<int64_t>(successorOf(table, number));
    e.generation = static_cast<uint16_t>(e.generation + 1);
    e.replacement.reset();
    e.object = Gf_ObjectR();
    size_t pred = predecessorOf(table, number);
    table[pred].type = 'd';
    table[pred].offset = number;
    if (!priv->opening) priv->noteEdit();
}

void Pdf_File::updateObject(Gf_RefR reference, Gf_ObjectR object)
{
    int num = reference.getNum();  // "Type Invalid" for anything but a reference
    int gen = reference.getGen();
    std::vector<Pdf_XrefEntry>& table = priv->table;
    if (num < 0 || static_cast<size_t>(num) >= table.size()) {
        throw gf_Throw0("Pdf_File::updateObject", __FILE__, __LINE__,
                        "RangeCheck: Object number out of range: %d", num);
    }
    GF_TRACE("updateObject %d %d (%p)\n", num, gen, static_cast<void*>(object.get()));
    size_t k = static_cast<size_t>(num);
    table[k].object = object;
    // Reusing a free entry unlinks it: its free predecessor now points to its free successor. With
    // 0 → 4 → 7, updating 4 gives 0 → 7.
    if (isFree(table[k].type) && k != 0) {
        size_t pred = predecessorOf(table, k);
        table[pred].type = 'd';
        table[pred].offset = static_cast<int64_t>(successorOf(table, k));
    }
    table[k].type = 'a';
    // Any cached resource built from the old object under this reference is dropped.
    if (resourceManager) resourceManager->removeResource(Gf_RefR(num, gen));
    if (!priv->opening) priv->noteEdit();
}

void Pdf_File::updateStream(Gf_RefR reference, const unsigned char* data, unsigned length)
{
    int num = reference.getNum();
    int gen = reference.getGen();
    std::vector<Pdf_XrefEntry>& table = priv->table;
    if (num < 0 || static_cast<size_t>(num) >= table.size()) {
        throw gf_Throw0("Pdf_File::updateStream", __FILE__, __LINE__,
                        "RangeCheck: object number out of range: %d", num);
    }
    // Gf_Buffer takes an int size, so lengths above 2^31 - 1 are refused.
    if (length > 0x7fffffffu) {
        throw PdfException("Stream data too long: %u bytes", length);
    }
    std::unique_ptr<Gf_Buffer> buffer(new Gf_Buffer(static_cast<int>(length)));
    if (data && length > 0) buffer->append(data, static_cast<int>(length));
    GF_TRACE("updatestm %d %d (%p)\n", num, gen, static_cast<void*>(buffer.get()));
    // New stream data is kept apart from the object; the entry's dictionary is not changed here.
    table[static_cast<size_t>(num)].replacement = std::move(buffer);
    if (!priv->opening) priv->noteEdit();
}

// ---- loading ----

void Pdf_File::cacheObject(unsigned number, int generation)
{
    (void)generation;  // the entry's own generation decides
    Pdf_FilePrivate& d = *priv;
    if (number >= d.table.size()) {
        throw PdfException("RangeCheck: object number out of range: %d", static_cast<int>(number));
    }
    // An already cached object is returned as it is. The load guard is not entered, so a cached
    // object never counts as a cycle.
    if (d.table[number].object) {
        return;
    }
    LoadGuard guard(d.loading, number);

    switch (d.table[number].type) {
    case 'f':
    case 'd':
        // A free object loads as null, as the PDF rules read references to free objects.
        d.table[number].object = Gf_NullR();
        return;
    case 'n': {
        if (!d.source) throw PdfException("Failed to cache object");
        Pdf_LexBuf buf(PDF_LEXBUF_SIZE);
        unsigned num = 0, gen = 0;
        int64_t streamOffset = 0;
        Gf_ObjectR obj;
        int64_t tried = d.table[number].offset;
        bool found = false;
        std::string firstError;
        if (tried >= 0 && d.source->seek(tried)) {
            try {
                obj = pdf_ParseIndirectObject(d.source.get(), &buf, &num, &gen, &streamOffset);
                // The object counts as found only when its header repeats both the number and the
                // generation from the table.
                found = num == number && gen == d.table[number].generation;
            } catch (const PdfException& e) {
                firstError = e.what();
            }
        }
        if (!found) {
            // Not where the table says: look the number up in the index of a
            // one-off scan of the file. Nothing else in the table changes.
            bool moved = d.relocateObject(number) && d.table[number].offset != tried;
            if (moved) {
                if (!d.source->seek(d.table[number].offset)) throw PdfException("Failed to cache object");
                obj = pdf_ParseIndirectObject(d.source.get(), &buf, &num, &gen, &streamOffset);
            } else if (!firstError.empty()) {
                throw PdfException(firstError);
            } else if (obj.isEmpty()) {
                throw PdfException("Failed to cache object");
            }
            // The header holds the right number: its generation is the one
            // the file really uses.
            if (num != number) throw PdfException("Syntax Error: found wrong object");
            // The generation from the header replaces the table's. The object is then decrypted
            // with it, and its stored data length is reset to -1.
            d.table[number].generation = static_cast<uint16_t>(gen);
            d.table[number].dataLength = -1;
        }
        d.table[number].streamOffset = streamOffset;
        // Decryption happens once, on caching, with the reference number and the entry's
        // generation. Cached objects are already plain.
        if (readCrypt) {
            readCrypt->cryptObject(obj, Gf_RefR(static_cast<int>(number), d.table[number].generation), false);
        }
        d.table[number].object = obj;
        return;
    }
    case 'o': {
        int64_t objStm = d.table[number].offset;
        // For an entry inside an object stream, the offset holds the stream's object number. It
        // must be a table entry other than 0 and other than the object itself.
        if (objStm <= 0 || objStm >= static_cast<int64_t>(d.table.size()) || objStm == number) {
            throw PdfException("Syntax Error: corrupt object stream");
        }
        d.loadObjectStream(number, static_cast<unsigned>(objStm));
        return;
    }
    default:
        throw PdfException("Error: No object found");
    }
}

Gf_Error* Pdf_FilePrivate::loadObject(unsigned number, int generation, Gf_ObjectR* out)
{
    if (number >= table.size()) {
        return gf_Throw0("Pdf_FilePrivate::loadObject", __FILE__, __LINE__,
                         "RangeCheck: object number out of range: %d", static_cast<int>(number));
    }
    try {
        // A load turns every exception into an error record, so callers of this path see no throw.
        if (table[number].object.isEmpty()) owner->cacheObject(number, generation);
    } catch (const PdfException& e) {
        return gf_Throw0("Pdf_FilePrivate::loadObject", __FILE__, __LINE__, "Failed to load object. %s",
                         e.what());
    } catch (...) {
        return gf_Throw0("Pdf_FilePrivate::loadObject", __FILE__, __LINE__, "Failed to load object");
    }
    if (out) *out = table[number].object;
    return nullptr;
}

Gf_Error* Pdf_FilePrivate::loadObjectByRef(Gf_RefR reference, Gf_ObjectR* out)
{
    int num = reference.getNum();
    int gen = reference.getGen();
    // Negative numbers are rejected here because the cast to unsigned would turn them into huge
    // numbers.
    if (num < 0) {
        return gf_Throw0("Pdf_FilePrivate::loadObject", __FILE__, __LINE__,
                         "RangeCheck: object number out of range: %d", num);
    }
    return loadObject(static_cast<unsigned>(num), gen, out);
}

Gf_Error* Pdf_File::resolveInPlace(Gf_ObjectR& handle)
{
    if (handle.isEmpty() || handle.getType() != OBJ_REF) {
        return nullptr;
    }
    Gf_ObjectR value;
    Gf_Error* err = priv->loadObjectByRef(handle.asRef(), &value);
    // The handle keeps the reference when loading fails, so the caller can still tell what was
    // missing.
    if (!err) handle = value;
    return err;
}

Gf_ObjectR Pdf_File::resolve(Gf_ObjectR value)
{
    if (value.isEmpty() || value.getType() != OBJ_REF) {
        return value;
    }
    Gf_ObjectR out;
    if (priv->loadObjectByRef(value.asRef(), &out)) {
        // A failed load yields an empty object, not the reference, and the error record is
        // dropped.
        return Gf_ObjectR();
    }
    return out;
}

Gf_ObjectR Pdf_File::finalResolve(Gf_ObjectR value)
{
    std::map<int, int> visits;
    for (;;) {
        if (value.isEmpty() || value.getType() != OBJ_REF) {
            return value;
        }
        int num = value.asRef().getNum();
        // A number seen before means a cycle. The reference reached at that point is returned
        // unresolved, and the loop never repeats.
        if (visits.count(num)) {
            GF_TRACE("Circular reference detected!\n");
            return value;
        }
        ++visits[num];
        value = resolve(value);
        if (value.isEmpty()) {
            return value;
        }
    }
}

Gf_ObjectR Gf_DictR::getResolved(Pdf_File* file, const std::string& key) const
{
    Gf_ObjectR value = getItem(key);
    // Without a file, the raw value, reference or not, is returned.
    return file ? file->resolve(value) : value;
}

Gf_DictR Gf_DictR::getResolvedDict(Pdf_File* file, const std::string& key) const
{
    return getResolved(file, key).asDict();
}
