// libFuzzer target: opens the bytes as a PDF file (repairing when the
// cross-reference data cannot be read), builds the security handlers with the
// empty password and resolves every object, decoding every stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "file/crypt.h"
#include "file/file.h"
#include "file/file_private.h"
#include "streams/filter.h"
#include "streams/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<Pdf_File> file(new Pdf_File());
    auto* in = new streams::MemoryInputStream(bytes.data(), bytes.size());
    try {
        file->loadXref(in);
    } catch (const PdfException&) {
        if (file->repairXref(in)) return 0;
    }
    try {
        file->createDecryptor();
        if (file->readCrypt) {
            bool owner = false;
            file->readCrypt->setPassword("", &owner);
        }
    } catch (const PdfException&) {
    }
    size_t count = std::min<size_t>(file->tableSize(), 20000);
    for (size_t n = 1; n < count; ++n) {
        Gf_RefR ref(static_cast<int>(n), 0);
        Gf_ObjectR value = file->resolve(ref);
        (void)value;
        try {
            std::unique_ptr<streams::ChainInputStream> stream(
                file->priv->openStream(static_cast<unsigned>(n), 0));
            if (!stream) continue;
            // Read a bounded amount: decoding, not memory, is what is tested.
            std::vector<unsigned char> chunk(65536);
            int64_t total = 0;
            while (total < (int64_t(4) << 20)) {
                int64_t got = stream->read(chunk.data(), static_cast<int64_t>(chunk.size()));
                if (got <= 0) break;
                total += got;
            }
        } catch (const PdfException&) {
        }
    }
    return 0;
}
