// JBIG2Decode through jbig2dec, in embedded-stream mode, with an allocator
// that refuses to hand out more than a fixed budget.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/log.h"
#include "streams/filter_image.h"

// jbig2.h defines `inline` away for old compilers: include it last and undo that.
#include <jbig2.h>
#undef inline

namespace streams {

// base must stay the first member, because the callbacks cast the Jbig2Allocator pointer that
// jbig2dec passes back to this whole struct. used sums the sizes handed out, headers excluded, and
// stays within limit, which is read once at construction.
struct Jbig2InputStream::Allocator {
    Jbig2Allocator base;  // first: jbig2dec hands this pointer back
    size_t used = 0;
    size_t limit = size_t(imageByteLimit());
};

namespace {

using Allocator = Jbig2InputStream::Allocator;

// Every block carries its size in a header of 16 bytes (keeps alignment).
const size_t kHeader = 16;

// Refuses a block that would take used past limit, or whose size plus kHeader would overflow;
// limit - used cannot underflow while used stays within limit. With limit 100 and used 90, a
// request of 20 gets null. The size is stored in the header so that free and realloc can settle
// the budget.
void* budgetAlloc(Jbig2Allocator* a, size_t size)
{
    auto* self = reinterpret_cast<Allocator*>(a);
    if (size > self->limit - self->used || size > SIZE_MAX - kHeader) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof(size));
    self->used += size;
    return p + kHeader;
}

// Returns the block's recorded size to the budget; a null pointer is ignored.
void budgetFree(Jbig2Allocator* a, void* ptr)
{
    if (!ptr) return;
    auto* self = reinterpret_cast<Allocator*>(a);
    unsigned char* p = static_cast<unsigned char*>(ptr) - kHeader;
    size_t size;
    std::memcpy(&size, p, sizeof(size));
    self->used -= size;
    std::free(p);
}

// Only growth is checked against the budget, so shrinking always goes through. A failed realloc
// leaves the old block and used unchanged. Shrinking a 100-byte block to 40 lowers used by 60.
void* budgetRealloc(Jbig2Allocator* a, void* ptr, size_t size)
{
    if (!ptr) return budgetAlloc(a, size);
    auto* self = reinterpret_cast<Allocator*>(a);
    unsigned char* p = static_cast<unsigned char*>(ptr) - kHeader;
    size_t old;
    std::memcpy(&old, p, sizeof(old));
    if (size > old && (size - old > self->limit - self->used || size > SIZE_MAX - kHeader)) return nullptr;
    auto* q = static_cast<unsigned char*>(std::realloc(p, size + kHeader));
    if (!q) return nullptr;
    std::memcpy(q, &size, sizeof(size));
    self->used = self->used - old + size;
    return q + kHeader;
}

// Only fatal errors and warnings are logged; messages of other severities are dropped.
void errorCallback(void*, const char* msg, Jbig2Severity severity, uint32_t)
{
    if (severity == JBIG2_SEVERITY_FATAL || severity == JBIG2_SEVERITY_WARNING)
        GF_TRACE("jbig2dec: %s", msg ? msg : "");
}

}  // namespace

// Globals are parsed in a context of their own, which is turned into a global context and shared
// with the page context. Both contexts allocate through the same budget.
Jbig2InputStream::Jbig2InputStream(InputStream* source, InputStream* globals)
    : FilterInputStream(source), alloc_(new Allocator)
{
    alloc_->base.alloc = budgetAlloc;
    alloc_->base.free = budgetFree;
    alloc_->base.realloc = budgetRealloc;
    Jbig2Allocator* a = &alloc_->base;
    try {
        if (globals) {
            Jbig2Ctx* gctx = jbig2_ctx_new(a, JBIG2_OPTIONS_EMBEDDED, nullptr, errorCallback, nullptr);
            if (!gctx) throw PdfException("jbig2_ctx_new failed");
            try {
                globals->seek(0);  // copies of a record share the stream: read it from its start
                feed(gctx, globals);
            } catch (...) {
                jbig2_ctx_free(gctx);
                throw;
            }
            // the globals context now owns the parsed segments
            globals_ = jbig2_make_global_ctx(gctx);
        }
        ctx_ = jbig2_ctx_new(a, JBIG2_OPTIONS_EMBEDDED, globals_, errorCallback, nullptr);
        if (!ctx_) throw PdfException("jbig2_ctx_new failed");
    } catch (...) {
        // A constructor that throws runs no destructor, so the global context is freed here;
        // alloc_ is freed by its unique_ptr.
        if (globals_) jbig2_global_ctx_free(globals_);
        globals_ = nullptr;
        throw;
    }
}

// The page is released before its context is freed, and the context is freed before the globals it
// was created with.
Jbig2InputStream::~Jbig2InputStream()
{
    if (page_) jbig2_release_page(ctx_, page_);
    if (ctx_) jbig2_ctx_free(ctx_);
    if (globals_) jbig2_global_ctx_free(globals_);
}

// Passes each window of the stream to jbig2dec until updateCache returns 0. A total of more than
// imageByteLimit() bytes is refused.
void Jbig2InputStream::feed(Jbig2Ctx* ctx, InputStream* in)
{
    int64_t fed = 0;
    for (;;) {
        Window w = in->getCache();
        if (!w.empty()) {
            fed += w.size();
            if (fed > imageByteLimit()) throw PdfException("jbig2_data_in failed");
            if (jbig2_data_in(ctx, w.cur, size_t(w.size())) < 0) throw PdfException("jbig2_data_in failed");
            in->skip(w.size());
        }
        if (in->updateCache() == 0) break;
    }
}

// The first call decodes the whole page; later calls hand out its bytes in buffer-sized pieces,
// inverting each byte, and readPos_ counts what has gone out. If decoding throws, decoded_ is
// already set and page_ is null, so later calls return nothing.
int Jbig2InputStream::updateCacheInternal()
{
    if (!decoded_) {
        decoded_ = true;
        feed(ctx_, source);
        jbig2_complete_page(ctx_);
        page_ = jbig2_page_out(ctx_);
        if (!page_) throw PdfException("jbig2_page_out failed");
        // The page size is computed in 64 bits and held to the same budget before any of it is
        // handed out.
        if (int64_t(page_->stride) * page_->height > imageByteLimit()) throw PdfException("jbig2_page_out failed");
    }
    if (!page_) return setWindow(0);
    int64_t size = int64_t(page_->stride) * page_->height;
    int64_t n = std::min<int64_t>(size - readPos_, int64_t(buffer.size()));
    if (n <= 0) return setWindow(0);
    unsigned char* out = buffer.data();
    const unsigned char* in = page_->data + readPos_;
    for (int64_t i = 0; i < n; ++i) out[i] = (unsigned char)~in[i];
    readPos_ += n;
    return setWindow(int(n));
}

}  // namespace streams
