/*
 * Supplies random bytes either from a source installed through gf_SetRandomSource, held in one
 * file-level pointer, or from getrandom whenever that pointer is null.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace {

Gf_RandomSource* gCurrentSource = nullptr;

void systemRandom(unsigned char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        // getrandom may return fewer bytes than asked, so the loop resumes at the offset reached,
        // and an interrupted call is retried.
        ssize_t got = getrandom(data + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw PdfException("random source failed: %s", std::strerror(errno));
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace

void gf_RandomBytes(unsigned char* data, std::size_t length)
{
    if (length == 0) return;
    if (gCurrentSource)
        gCurrentSource->fill(data, length);
    else
        systemRandom(data, length);
}

Gf_RandomSource* gf_SetRandomSource(Gf_RandomSource* source)
{
    Gf_RandomSource* previous = gCurrentSource;
    gCurrentSource = source;
    return previous;
}
