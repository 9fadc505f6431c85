// DCTDecode through libjpeg. libjpeg reports errors through its error exit,
// which leaves by longjmp back into the small C-style wrappers below; only
// after they have returned is the engine exception thrown, so no exception
// ever crosses libjpeg's frames.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "base/error.h"
#include "base/log.h"
#include "streams/filter_image.h"

namespace streams {

// Everything libjpeg touches lives here on the heap. It outlives each setjmp wrapper, so values
// changed after a setjmp survive the longjmp.
struct DctInputStream::State {
    struct ErrorManager {
        // pub must stay the first member, because errorExit casts libjpeg's error pointer back to
        // ErrorManager.
        jpeg_error_mgr pub;
        jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };
    struct SourceManager {
        jpeg_source_mgr pub;
        InputStream* source;
        const JOCTET* handed;  // start of the source window not yet skipped
        bool closing;
        bool atEnd;            // the end-of-image marker was supplied
        bool failed;           // the source threw; see failure
        std::string failure;
    };

    jpeg_decompress_struct cinfo;
    ErrorManager err;
    SourceManager src;
    bool created = false;
    bool started = false;
    int rowsRead = 0;
};

namespace {

// The JPEG end-of-image marker is supplied once the source is exhausted or closing.
const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

using State = DctInputStream::State;

State* stateOf(j_decompress_ptr cinfo) { return static_cast<State*>(cinfo->client_data); }

void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<State::ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // This jumps back to the setjmp of whichever wrapper is running, with the formatted message
    // kept in err.
    longjmp(err->jump, 1);
}

void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    // Warnings go to the trace log instead of standard error.
    GF_TRACE("libjpeg: %s", text);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

void supplyEnd(State::SourceManager& src)
{
    src.pub.next_input_byte = kEndOfImage;
    src.pub.bytes_in_buffer = 2;
    // handed is cleared so that no source skip is computed against the static marker.
    src.handed = nullptr;
    src.atEnd = true;
}

// Returns false when the source threw (the message is kept in the state).
bool nextChunk(State::SourceManager& src)
{
    try {
        // Once ending, every further request gets the marker again.
        if (src.closing || src.atEnd) {
            supplyEnd(src);
            return true;
        }
        // Everything handed over was used: drop it and take the next window.
        for (;;) {
            // An empty source ends with the marker, so libjpeg meets a proper end instead of
            // running dry.
            if (src.source->updateCache() == 0) {
                supplyEnd(src);
                return true;
            }
            Window w = src.source->getCache();
            if (!w.empty()) {
                src.pub.next_input_byte = w.cur;
                src.pub.bytes_in_buffer = size_t(w.size());
                src.handed = w.cur;
                return true;
            }
        }
    } catch (const std::exception& e) {
        src.failure = e.what();
    } catch (...) {
        src.failure = "source failed";
    }
    src.failed = true;
    return false;
}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    State* st = stateOf(cinfo);
    if (!nextChunk(st->src)) {
        // outside any handler: leave through libjpeg's error exit
        std::snprintf(st->err.message, sizeof(st->err.message), "source failed");
        longjmp(st->err.jump, 1);
    }
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    State* st = stateOf(cinfo);
    if (count <= 0) return;
    // A skip may run across windows: each exhausted window is replaced until the rest fits, and
    // once the end is reached the marker stays unskipped.
    while (size_t(count) > st->src.pub.bytes_in_buffer) {
        count -= long(st->src.pub.bytes_in_buffer);
        st->src.pub.bytes_in_buffer = 0;
        fillInputBuffer(cinfo);
        if (st->src.atEnd) return;
    }
    st->src.pub.next_input_byte += count;
    st->src.pub.bytes_in_buffer -= size_t(count);
}

// The C-style wrappers: nothing with a destructor lives in their frames.
bool dctCreate(State* st)
{
    // The error manager must be in place before jpeg_create_decompress, which can already fail.
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = errorExit;
    st->err.pub.output_message = outputMessage;
    if (setjmp(st->err.jump)) return false;
    jpeg_create_decompress(&st->cinfo);
    st->created = true;
    // This lets the callbacks find the State through stateOf.
    st->cinfo.client_data = st;
    // a hostile header must not make libjpeg allocate without bound
    st->cinfo.mem->max_memory_to_use = long(imageByteLimit());
    st->cinfo.src = &st->src.pub;
    return true;
}

bool dctStart(State* st, int* colorTransform, int downscale, bool fast)
{
    if (setjmp(st->err.jump)) return false;
    jpeg_decompress_struct& ci = st->cinfo;
    jpeg_read_header(&ci, TRUE);
    int ct = *colorTransform;
    // A value of -1 means choose: only three-component images are transformed, and an Adobe
    // marker's flag overrides both.
    if (ct == -1) ct = ci.num_components == 3 ? 1 : 0;
    if (ci.saw_Adobe_marker) ct = ci.Adobe_transform;
    *colorTransform = ct;
    // The colour space tells libjpeg whether to convert YCbCr to RGB, or YCCK to CMYK, on output.
    if (ci.num_components == 3)
        ci.jpeg_color_space = ct ? JCS_YCbCr : JCS_RGB;
    else if (ci.num_components == 4)
        ci.jpeg_color_space = ct ? JCS_YCCK : JCS_CMYK;
    // The image is scaled to 8/downscale eighths, so downscale 4 gives 2/8, a quarter of each
    // dimension.
    ci.scale_num = unsigned(8 / downscale);
    ci.scale_denom = 8;
    if (fast) {
        ci.dct_method = JDCT_IFAST;
        ci.do_fancy_upsampling = FALSE;
    }
    jpeg_calc_output_dimensions(&ci);
    int64_t rowBytes = int64_t(ci.output_width) * ci.output_components;
    // The size is checked before jpeg_start_decompress allocates rows. Failure returns without a
    // longjmp, with the message already set.
    if (rowBytes <= 0 || rowBytes > (int64_t(1) << 26)) {
        std::snprintf(st->err.message, sizeof(st->err.message), "image of %u x %u is too large",
                      unsigned(ci.output_width), unsigned(ci.output_height));
        return false;
    }
    jpeg_start_decompress(&ci);
    st->started = true;
    return true;
}

bool dctReadRows(State* st, unsigned char* out, int rowBytes, int maxRows)
{
    // rowsRead lives in State rather than in a local, so the count of rows read before an error
    // survives the longjmp.
    st->rowsRead = 0;
    if (setjmp(st->err.jump)) return false;
    jpeg_decompress_struct& ci = st->cinfo;
    while (st->rowsRead < maxRows && ci.output_scanline < ci.output_height) {
        JSAMPROW row = out + int64_t(st->rowsRead) * rowBytes;
        // Rows are read one scanline at a time into consecutive rows of out, stopping at the image
        // height.
        if (jpeg_read_scanlines(&ci, &row, 1) != 1) break;
        st->rowsRead++;
    }
    return true;
}

void dctDestroy(State* st)
{
    if (!st->created) return;
    // closing makes any further input request get the end marker rather than read the source.
    st->src.closing = true;
    // If aborting fails, the records are still destroyed, and created then keeps the teardown from
    // running twice.
    if (setjmp(st->err.jump)) {
        // an error while releasing: give up the records quietly
        jpeg_destroy_decompress(&st->cinfo);
        st->created = false;
        return;
    }
    jpeg_abort_decompress(&st->cinfo);
    jpeg_destroy_decompress(&st->cinfo);
    st->created = false;
}

}  // namespace

DctInputStream::DctInputStream(InputStream* source, int colorTransform, int downscale, bool fast)
    : FilterInputStream(source), colorTransform_(colorTransform), downscale_(downscale), fast_(fast),
      st_(new State)
{
    // Other scales fall back to 1.
    if (downscale_ != 1 && downscale_ != 2 && downscale_ != 4 && downscale_ != 8) downscale_ = 1;
    std::memset(&st_->cinfo, 0, sizeof(st_->cinfo));
    std::memset(&st_->err, 0, sizeof(st_->err));
    State::SourceManager& src = st_->src;
    std::memset(&src.pub, 0, sizeof(src.pub));
    src.source = source;
    src.closing = src.atEnd = src.failed = false;
    src.pub.init_source = initSource;
    src.pub.fill_input_buffer = fillInputBuffer;
    src.pub.skip_input_data = skipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = termSource;

    // A single leading line feed before the JPEG data is skipped.
    if (source->peekByte() == 10) source->skip(1);
    // The source's current window is handed to libjpeg as its first input, before the header is
    // read.
    Window w = source->getCache();
    src.pub.next_input_byte = w.cur;
    src.pub.bytes_in_buffer = size_t(w.size());
    src.handed = w.cur;

    bool ok = dctCreate(st_.get()) && dctStart(st_.get(), &colorTransform_, downscale_, fast_);
    if (!ok) {
        // A failure of the source itself is reported with its own message rather than libjpeg's.
        std::string msg = src.failed ? src.failure : std::string(st_->err.message);
        dctDestroy(st_.get());
        throw PdfException("libjpeg: %s", msg.c_str());
    }
    rowBytes_ = int(st_->cinfo.output_width) * st_->cinfo.output_components;
    // updateCacheInternal returns whole rows only, so the buffer is grown to hold at least four.
    if (size_t(rowBytes_) * 4 > buffer.size()) growBuffer(size_t(rowBytes_) * 4);
}

DctInputStream::~DctInputStream() { dctDestroy(st_.get()); }

// These values are valid from construction on, since dctStart has already computed the output
// dimensions.
int DctInputStream::outputWidth() const { return int(st_->cinfo.output_width); }
int DctInputStream::outputHeight() const { return int(st_->cinfo.output_height); }
int DctInputStream::outputComponents() const { return st_->cinfo.output_components; }

int DctInputStream::updateCacheInternal()
{
    // After an error or a failed start, every call yields an empty window.
    if (!st_->started || rowBytes_ <= 0) return setWindow(0);
    int maxRows = int(buffer.size()) / rowBytes_;
    bool ok = dctReadRows(st_.get(), buffer.data(), rowBytes_, maxRows);
    // move the filter source to what libjpeg has used of its window
    State::SourceManager& src = st_->src;
    // The filter source is advanced by what libjpeg consumed of the handed window, so its position
    // follows the decoder. Nothing is skipped once the end marker has been supplied.
    if (src.handed && !src.atEnd) {
        int64_t used = src.pub.next_input_byte - src.handed;
        if (used > 0) source->skip(used);
        src.handed = src.pub.next_input_byte;
    }
    if (!ok) {
        std::string msg = src.failed ? src.failure : std::string(st_->err.message);
        // started is cleared so that later calls return an empty window instead of re-entering
        // libjpeg.
        st_->started = false;
        throw PdfException("libjpeg: %s", msg.c_str());
    }
    return setWindow(st_->rowsRead * rowBytes_);
}

}  // namespace streams
