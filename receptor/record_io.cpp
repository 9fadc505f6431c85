// Record layer: buffered line reading, list-form reads and writes, fixed
// layouts.
#include "record_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "byte_buffer.h"

namespace rcp {

// The message reads "file: what", and the file name is also kept on its own.
FatalError::FatalError(const std::string& file, const std::string& what)
    : std::runtime_error(file + ": " + what), file_(file) {}

namespace {

// Reading grows the buffer to at least this size; refill grows it again whenever less than half of
// this is free.
constexpr std::size_t kReadChunk = 1 << 20;
// Pending output is handed to the stream once it reaches this many bytes; the console is flushed
// after every record.
constexpr std::size_t kWriteFlush = 1 << 20;

std::string errnoText() { return std::strerror(errno); }

}  // namespace

// State of one open file. Reading uses `in` and the window [pos, len) of `buf`. Writing uses `out`
// and `pending`. beginWrite switches a read file to writing once, and it never switches back.
struct RecordFile::Impl {
    std::string path;
    OpenMode mode = OpenMode::OpenOrCreate;
    bool console = false;
    bool eof = false;

    // Reading.
    std::FILE* in = nullptr;
    receptor::ByteBuffer buf;  // not zero-filled: fread fills what is read
    // pos is the first unread byte and len the end of the bytes read so far.
    std::size_t pos = 0, len = 0;
    bool inDone = false;  // the underlying file is exhausted

    // Writing.
    std::FILE* out = nullptr;
    std::string pending;  // records not yet handed to `out`

    // Closing without reporting: used when the file was not closed by
    // close_file (the program ends, or an error unwinds the stack).
    ~Impl() {
        if (in) std::fclose(in);
        if (!out) return;
        // Errors in this last write are ignored, since a destructor cannot report them. The
        // console stream is stdout, so it is flushed but not closed.
        if (!pending.empty()) (void)!std::fwrite(pending.data(), 1, pending.size(), out);
        if (console) std::fflush(out);
        else std::fclose(out);
    }

    // Next line without its line end; false at the end of the file. The view
    // stays valid until the next call.
    bool nextLine(std::string_view& line) {
        // Once eof is set it stays set, and later calls read nothing.
        if (eof) return false;
        // A file with no read stream, such as a write-mode file or the console, counts as ended.
        if (!in) {
            eof = true;
            return false;
        }
        for (;;) {
            const char* start = buf.data() + pos;
            const void* nl = len > pos ? std::memchr(start, '\n', len - pos) : nullptr;
            if (nl) {
                std::size_t n = static_cast<const char*>(nl) - start;
                pos += n + 1;
                // Only a '\r' directly before '\n' is dropped, so "ab\r\n" gives "ab".
                if (n > 0 && start[n - 1] == '\r') --n;
                line = std::string_view(start, n);
                return true;
            }
            // A last line without a line end is returned as it stands.
            if (inDone) {
                if (pos < len) {
                    line = std::string_view(start, len - pos);
                    pos = len;
                    return true;
                }
                eof = true;
                return false;
            }
            // refill may move or reallocate the bytes, so `start` is taken again at the top of the
            // loop. This is why an earlier view becomes invalid.
            refill();
        }
    }

    void refill() {
        // Unread bytes are moved to the front so that the free space sits at the end.
        if (pos > 0) {
            std::memmove(buf.data(), buf.data() + pos, len - pos);
            len -= pos;
            pos = 0;
        }
        // The first call makes the buffer 1 MiB. If one line fills it, less than 512 KiB is free
        // after compaction, so the size doubles to 2 MiB, and it keeps doubling until a line end
        // fits.
        if (buf.size() - len < kReadChunk / 2) buf.resize(std::max(buf.size() * 2, kReadChunk));
        std::size_t got = std::fread(buf.data() + len, 1, buf.size() - len, in);
        len += got;
        // Only a zero-byte read ends input. A short read is followed by another read on the next
        // refill.
        if (got == 0) {
            if (std::ferror(in)) throw FatalError(path, "read error: " + errnoText());
            inDone = true;
        }
    }

    // Files opened with CreateNew or AppendExisting already have `out`. A file opened for reading
    // is closed and then reopened with "wb" on its first write, which truncates it.
    void beginWrite() {
        if (out) return;
        if (in) {
            std::fclose(in);
            in = nullptr;
            eof = true;
        }
        out = std::fopen(path.c_str(), mode == OpenMode::AppendExisting ? "ab" : "wb");
        if (!out) throw FatalError(path, "cannot open for writing: " + errnoText());
    }

    void flush() {
        // pending is cleared before the throw so the destructor does not write the same bytes
        // again.
        if (!out || pending.empty()) return;
        bool ok = std::fwrite(pending.data(), 1, pending.size(), out) == pending.size();
        pending.clear();
        if (!ok) throw FatalError(path, "write error: " + errnoText());
        if (console) std::fflush(out);
    }

    void endRecord() {
        // Records in files end with CRLF and console records with LF; each console record is
        // flushed at once.
        pending += console ? "\n" : "\r\n";
        if (console || pending.size() >= kWriteFlush) flush();
    }
};

RecordFile::RecordFile() = default;
RecordFile::~RecordFile() = default;
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&&) noexcept = default;

// Marked at end so that reads from the console report the end rather than read stdin.
RecordFile RecordFile::console() {
    RecordFile f;
    f.impl_ = std::make_unique<Impl>();
    f.impl_->path = "console";
    f.impl_->console = true;
    f.impl_->out = stdout;
    f.impl_->eof = true;
    return f;
}

bool RecordFile::isOpen() const { return impl_ != nullptr; }

// A closed file reports an empty path.
const std::string& RecordFile::path() const {
    static const std::string none;
    return impl_ ? impl_->path : none;
}

bool RecordFile::atEnd() const { return impl_ && impl_->eof; }

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Any file already held is closed first, and that close may throw. Trailing blanks are cut from
// the path. OpenOrCreate throws on failure, while the other two modes return false.
bool open_file(RecordFile& f, const std::string& rawPath, OpenMode mode) {
    close_file(f);
    auto impl = std::make_unique<RecordFile::Impl>();
    impl->path = std::string(trim_right(rawPath));
    impl->mode = mode;
    const std::string& path = impl->path;

    switch (mode) {
    case OpenMode::OpenOrCreate: {
        // A missing file is created empty and opened read-only; a later write reopens it through
        // beginWrite.
        int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw FatalError(path, "cannot open: " + errnoText());
        struct stat st;
        // Opening a directory read-only succeeds, so directories are rejected here.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw FatalError(path, "cannot open: is not a file");
        }
        impl->in = ::fdopen(fd, "rb");
        if (!impl->in) {
            ::close(fd);
            throw FatalError(path, "cannot open: " + errnoText());
        }
        break;
    }
    case OpenMode::CreateNew: {
        // O_EXCL makes this fail when the file exists, which is why the logger tries
        // AppendExisting first.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        impl->out = ::fdopen(fd, "wb");
        if (!impl->out) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        impl->eof = true;
        break;
    }
    case OpenMode::AppendExisting: {
        // There is no O_CREAT, so a missing file gives false.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return false;
        }
        impl->out = ::fdopen(fd, "ab");
        if (!impl->out) {
            ::close(fd);
            return false;
        }
        impl->eof = true;
        break;
    }
    }
    f.impl_ = std::move(impl);
    return true;
}

// The Impl is moved out first, so the file counts as closed even when flush or fclose throws. The
// console is only flushed, and stdout stays open.
void close_file(RecordFile& f, bool remove) {
    if (!f.impl_) return;
    std::unique_ptr<RecordFile::Impl> impl = std::move(f.impl_);
    if (impl->console) {
        impl->flush();
        return;
    }
    impl->flush();
    std::string path = impl->path;
    std::string closeError;
    if (impl->out) {
        // A close error is thrown only after the Impl is released. When `remove` is set, the file
        // is deleted and a close error is not reported.
        if (std::fclose(impl->out) != 0) closeError = errnoText();
        impl->out = nullptr;
    }
    impl.reset();
    if (remove) ::unlink(path.c_str());
    else if (!closeError.empty()) throw FatalError(path, "write error: " + closeError);
}

namespace {

RecordFile::Impl& need(RecordFile& f) {
    if (!f.impl()) throw FatalError("(unnamed)", "file is not open");
    return *f.impl();
}

[[noreturn]] void endOfFile(const RecordFile::Impl& impl) {
    throw FatalError(impl.path, "unexpected end of file");
}

// '\r' counts as a blank, so a stray carriage return inside a line separates values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A list-form value token with its repeat count.
struct Token {
    std::string_view value;
    bool quoted = false;
    bool null = false;   // empty value: the item keeps its contents
    long repeat = 1;
};

// One leading '+' is allowed, but "+-3" and "++3" are rejected. The whole token must parse and fit
// 32 bits, so "+12" gives 12 and "12a" fails.
bool parseInt(std::string_view t, std::int32_t& out) {
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') return false;
    }
    if (t.empty() || t.front() == '+') return false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// The first character after the sign must be a digit or '.', which rules out "inf" and "nan".
// Tokens holding x or p are refused. Exponents such as "1e5" are accepted. Out-of-range and
// non-finite results give false.
template <typename T>
bool parseReal(std::string_view t, T& out) {
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') return false;
    }
    if (t.empty()) return false;
    // Only decimal numbers: no inf, nan or hex forms.
    std::size_t k = t.front() == '-' ? 1 : 0;
    if (k >= t.size() || !(std::isdigit(static_cast<unsigned char>(t[k])) || t[k] == '.'))
        return false;
    for (char c : t)
        if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    auto r = std::from_chars(b, e, out, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return false;
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

}  // namespace

// Gives the first `width` characters of the next line, padded with blanks; with width 12, "LINE"
// becomes "LINE" followed by eight blanks.
bool read_prefix(RecordFile& f, std::size_t width, std::string& out, AtEnd at_end) {
    auto& impl = need(f);
    std::string_view line;
    if (!impl.nextLine(line)) {
        if (at_end == AtEnd::Report) return false;
        endOfFile(impl);
    }
    out.assign(line.substr(0, width));
    if (out.size() < width) out.append(width - out.size(), ' ');
    return true;
}

// Reads values in list form into the items and continues onto further lines until every item is
// filled. Whatever remains on the last line read is discarded. If the file ends partway, Report
// returns false with some items already stored.
bool read_list(RecordFile& f, const ReadItem* items, std::size_t n, AtEnd at_end) {
    auto& impl = need(f);
    std::string_view line;
    // With no items, one line is consumed and nothing is stored.
    if (n == 0) {
        if (impl.nextLine(line)) return true;
        if (at_end == AtEnd::Report) return false;
        endOfFile(impl);
    }

    // `elem` indexes into array items: for Int, Float and Double items, `width` is the element
    // count.
    std::size_t item = 0, elem = 0;  // next target
    // A null token leaves the target unchanged but still uses up one element. Quoted text given to
    // a numeric item is an error.
    auto store = [&](const Token& tok) {
        const ReadItem& it = items[item];
        if (!tok.null) {
            switch (it.kind) {
            case ReadItem::Kind::Chars: {
                auto& s = *static_cast<std::string*>(it.target);
                s.assign(tok.value.substr(0, it.width));
                if (s.size() < it.width) s.append(it.width - s.size(), ' ');
                break;
            }
            case ReadItem::Kind::Int:
                if (tok.quoted || !parseInt(tok.value, static_cast<std::int32_t*>(it.target)[elem]))
                    throw FatalError(impl.path, "not an integer: '" + std::string(tok.value) + "'");
                break;
            case ReadItem::Kind::Float:
                if (tok.quoted || !parseReal(tok.value, static_cast<float*>(it.target)[elem]))
                    throw FatalError(impl.path, "not a number: '" + std::string(tok.value) + "'");
                break;
            case ReadItem::Kind::Double:
                if (tok.quoted || !parseReal(tok.value, static_cast<double*>(it.target)[elem]))
                    throw FatalError(impl.path, "not a number: '" + std::string(tok.value) + "'");
                break;
            }
        }
        std::size_t count = it.kind == ReadItem::Kind::Chars ? 1 : it.width;
        if (++elem >= count) {
            elem = 0;
            ++item;
        }
    };
    // Items with no elements are filled at once.
    auto skipEmpty = [&] {
        while (item < n && items[item].kind != ReadItem::Kind::Chars && items[item].width == 0) ++item;
    };
    skipEmpty();
    // All items have zero elements, so the read behaves as if there were none.
    if (item >= n) {
        if (impl.nextLine(line)) return true;
        if (at_end == AtEnd::Report) return false;
        endOfFile(impl);
    }

    for (;;) {
        if (!impl.nextLine(line)) {
            if (at_end == AtEnd::Report) return false;
            endOfFile(impl);
        }
        std::size_t p = 0;
        const std::size_t len = line.size();
        while (p < len) {
            while (p < len && isBlank(line[p])) ++p;
            if (p >= len) break;
            char c = line[p];
            // '/' ends the read successfully and leaves the remaining items as they were.
            if (c == '/') return true;
            Token tok;
            // A comma with no value before it is a null, so "1,,3" read into three integers gives
            // 1, an unchanged value, then 3.
            if (c == ',') {
                tok.null = true;
                ++p;
            } else {
                std::size_t start = p;
                if (c == '\'' || c == '"') {
                    // An unterminated quote takes the rest of the line.
                    std::size_t close = line.find(c, p + 1);
                    if (close == std::string_view::npos) close = len;
                    tok.value = line.substr(p + 1, close - p - 1);
                    tok.quoted = true;
                    p = close < len ? close + 1 : len;
                } else {
                    while (p < len && !isBlank(line[p]) && line[p] != ',' && line[p] != '/') ++p;
                    tok.value = line.substr(start, p - start);
                    // r*value: r copies of value (r*: r null values).
                    std::size_t star = tok.value.find('*');
                    // Only an unsigned positive count repeats. "3*7" gives three 7s and "2*" two
                    // nulls. "-2*5" and "+2*5" stay single tokens, which then fail to parse as
                    // numbers.
                    if (star != std::string_view::npos && star > 0) {
                        std::int32_t r = 0;
                        if (parseInt(tok.value.substr(0, star), r) && r > 0 &&
                            tok.value.front() != '+' && tok.value.front() != '-') {
                            tok.repeat = r;
                            tok.value = tok.value.substr(star + 1);
                            if (tok.value.empty()) tok.null = true;
                        }
                    }
                }
                // A comma after a value (blanks allowed between) only separates.
                std::size_t q = p;
                while (q < len && isBlank(line[q])) ++q;
                if (q < len && line[q] == ',') p = q + 1;
            }
            // Repeats beyond the remaining items are dropped, and zero-element items are skipped
            // after each store.
            for (long r = 0; r < tok.repeat && item < n; ++r) {
                store(tok);
                skipEmpty();
            }
            if (item >= n) return true;
        }
    }
}

// ---------------------------------------------------------------- writing

namespace {

// Integers are written in plain decimal. Reals are written as the shortest fixed text that reads
// back as the same value, so 0.1f gives "0.1". Float items are narrowed to float first. If the
// fixed form fails, the general form is used.
void appendNumber(std::string& s, const WriteItem& it) {
    char buf[400];
    std::to_chars_result r{};
    switch (it.kind) {
    case WriteItem::Kind::Int:
        r = std::to_chars(buf, buf + sizeof buf, it.i);
        break;
    case WriteItem::Kind::Float:
        r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(it.d), std::chars_format::fixed);
        if (r.ec != std::errc())
            r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(it.d));
        break;
    case WriteItem::Kind::Double:
        r = std::to_chars(buf, buf + sizeof buf, it.d, std::chars_format::fixed);
        if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, it.d);
        break;
    case WriteItem::Kind::Text:
        return;
    }
    s.append(buf, r.ptr);
}

}  // namespace

// Each record starts with one blank. Numbers are separated by one blank, and a text after a number
// gets one blank. Texts that follow each other are joined directly, so {3, 4.5f} gives " 3 4.5"
// and {"a", "b"} gives " ab".
void write_list(RecordFile& f, const std::vector<WriteItem>& items) {
    auto& impl = need(f);
    impl.beginWrite();
    std::string& s = impl.pending;
    s += ' ';
    bool afterNumber = false, first = true;
    for (const WriteItem& it : items) {
        if (it.kind == WriteItem::Kind::Text) {
            if (afterNumber) s += ' ';
            s.append(it.text);
            afterNumber = false;
        } else {
            if (!first) s += ' ';
            appendNumber(s, it);
            afterNumber = true;
        }
        first = false;
    }
    impl.endRecord();
}

void write_list(RecordFile& f, std::initializer_list<WriteItem> items) {
    write_list(f, std::vector<WriteItem>(items));
}

// Right-justified in w columns: 123 in 5 columns gives "  123". 123456 in 5 columns gives "*****",
// and w <= 0 gives an empty string.
std::string format_int_field(std::int64_t v, int w) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::size_t n = r.ptr - buf;
    if (w <= 0 || n > static_cast<std::size_t>(w)) return std::string(std::max(w, 0), '*');
    std::string s(w - n, ' ');
    s.append(buf, n);
    return s;
}

namespace {

// Fw.d text of v, or an empty string when it does not fit.
std::string realField(double v, int w, int d) {
    // An empty result means "does not fit", and callers turn it into asterisks or false.
    if (w <= 0) return {};
    std::string t;
    if (std::isnan(v)) {
        t = "NaN";
    } else if (std::isinf(v)) {
        t = v < 0 ? "-Inf" : "Inf";
    } else {
        char buf[512];
        int n;
        // Magnitudes of 1e300 and above never fit, whatever the width.
        if (std::fabs(v) >= 1e300) return {};
        n = std::snprintf(buf, sizeof buf, "%.*f", std::clamp(d, 0, 100), v);
        if (n <= 0 || n >= static_cast<int>(sizeof buf)) return {};
        t.assign(buf, n);
        // With no digits the point is still written: 5.0 as F10.0 becomes "        5.".
        if (d <= 0) t += '.';
        // The leading zero is dropped only when it is needed to fit: 0.5 as F4.3 is "0.500", five
        // characters, so it becomes ".500".
        if (static_cast<int>(t.size()) > w) {
            // The leading zero of a value between -1 and 1 is optional.
            if (t.compare(0, 2, "0.") == 0) t.erase(0, 1);
            else if (t.compare(0, 3, "-0.") == 0) t.erase(1, 1);
        }
    }
    if (static_cast<int>(t.size()) > w) return {};
    return std::string(w - t.size(), ' ') + t;
}

}  // namespace

std::string format_real_field(double v, int w, int d) {
    std::string s = realField(v, w, d);
    return s.empty() ? std::string(std::max(w, 0), '*') : s;
}

// 999999.999 as F10.3 is ten characters and fits. 1000000.0 gives "1000000.000", eleven
// characters, and does not.
bool fits_real_field(double v, int w, int d) {
    return std::isfinite(v) && !realField(v, w, d).empty();
}

// ---------------------------------------------------------------- layouts

namespace {

// This throws std::invalid_argument rather than FatalError; the step programs' std::exception
// handler wraps it.
[[noreturn]] void badLayout(std::string_view text, const char* why) {
    throw std::invalid_argument("bad record layout '" + std::string(text) + "': " + why);
}

}  // namespace

// Parses a parenthesised layout into a flat field list. Blanks and commas separate the entries.
// Groups become an Open/Close pair that point at each other through `match`. "(A10, 1X, A8, 1X,
// A)" gives Text 10, Blank 1, Text 8, Blank 1 and Text 0.
Layout::Layout(std::string_view text) {
    std::size_t p = 0;
    auto skip = [&] {
        while (p < text.size() && (text[p] == ' ' || text[p] == ',')) ++p;
    };
    auto number = [&](int& out) {
        std::size_t s = p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
        if (s == p) return false;
        auto r = std::from_chars(text.data() + s, text.data() + p, out);
        // A count or width beyond int is rejected.
        if (r.ec != std::errc() || out < 0) badLayout(text, "number out of range");
        return true;
    };
    std::vector<std::size_t> open;
    skip();
    if (p >= text.size() || text[p] != '(') badLayout(text, "no opening parenthesis");
    ++p;
    std::size_t lastTopGroup = std::string_view::npos;
    bool closed = false;
    while (!closed) {
        skip();
        if (p >= text.size()) badLayout(text, "no closing parenthesis");
        char c = text[p];
        Field f{};
        // A literal runs to the next quote of the same kind, and there is no escape for a quote
        // inside it.
        if (c == '\'' || c == '"') {
            std::size_t e = text.find(c, p + 1);
            if (e == std::string_view::npos) badLayout(text, "unterminated literal");
            f.kind = Field::Kind::Literal;
            f.literal = std::string(text.substr(p + 1, e - p - 1));
            p = e + 1;
            fields_.push_back(std::move(f));
            continue;
        }
        if (c == ')') {
            ++p;
            // The ')' with no group open ends the layout; only blanks and commas may follow it.
            if (open.empty()) {
                closed = true;
                break;
            }
            std::size_t o = open.back();
            open.pop_back();
            f.kind = Field::Kind::Close;
            f.match = o;
            fields_[o].match = fields_.size();
            fields_.push_back(f);
            continue;
        }
        int count = 1;
        bool hasCount = number(count);
        skip();
        if (p >= text.size()) badLayout(text, "truncated");
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[p])));
        if (c == '(') {
            ++p;
            f.kind = Field::Kind::Open;
            f.repeat = count;
            // The last top-level group is where output restarts when items remain after the layout
            // ends.
            if (open.empty()) lastTopGroup = fields_.size();
            open.push_back(fields_.size());
            fields_.push_back(f);
        } else if (c == 'X') {
            ++p;
            f.kind = Field::Kind::Blank;
            // "X" alone is one blank; "3X" is three.
            f.width = count;
            fields_.push_back(f);
        } else if (c == 'A' || c == 'I' || c == 'F') {
            ++p;
            f.kind = c == 'A' ? Field::Kind::Text : c == 'I' ? Field::Kind::Int : Field::Kind::Real;
            int w = 0;
            bool hasWidth = number(w);
            // An A field without a width writes its text in full.
            if (c != 'A' && !hasWidth) badLayout(text, "field without width");
            f.width = w;
            if (c == 'F') {
                if (p >= text.size() || text[p] != '.') badLayout(text, "F field without digits");
                ++p;
                if (!number(f.digits)) badLayout(text, "F field without digits");
            }
            // "3F10.0" becomes three separate F10.0 fields.
            for (int k = 0; k < (hasCount ? count : 1); ++k) fields_.push_back(f);
        } else {
            badLayout(text, "unknown field");
        }
    }
    skip();
    if (p != text.size()) badLayout(text, "text after the closing parenthesis");
    // With no group, output restarts from the first field.
    reversion_ = lastTopGroup == std::string_view::npos ? 0 : lastTopGroup;
}

// Walks the fields, taking one item for each data field. When the layout ends and items remain, a
// '\n' starts a new record from the reversion point. Output stops at the first data field with no
// item left, so literals after it are not written. Blanks are emitted only before following text,
// so trailing X fields write nothing.
std::string format_fixed(const Layout& layout, const WriteItem* items, std::size_t n) {
    const auto& fields = layout.fields();
    bool hasData = false;
    for (const auto& f : fields)
        if (f.kind == Layout::Field::Kind::Text || f.kind == Layout::Field::Kind::Int ||
            f.kind == Layout::Field::Kind::Real)
            hasData = true;
    if (!hasData && n > 0) throw std::logic_error("record layout has no data field for its items");

    std::string out;
    std::size_t next = 0, recordStart = 0;
    int blanks = 0;
    // Repeat counters of the open groups, by field index of the Open.
    std::vector<int> left(fields.size(), 0);
    std::size_t i = 0;
    auto emit = [&](std::string_view s) {
        out.append(static_cast<std::size_t>(blanks), ' ');
        blanks = 0;
        out.append(s);
    };
    for (;;) {
        if (i >= fields.size()) {
            if (next >= n) break;
            // A pass that consumed no item would loop forever.
            if (next == recordStart)
                throw std::logic_error("record layout has no data field for its items");
            recordStart = next;
            out += '\n';
            blanks = 0;
            i = layout.reversion();
            continue;
        }
        const auto& f = fields[i];
        using K = Layout::Field::Kind;
        switch (f.kind) {
        case K::Literal:
            emit(f.literal);
            ++i;
            break;
        case K::Blank:
            blanks += f.width;
            ++i;
            break;
        case K::Open:
            // The repeat count is reset each time the group is entered, and a count of 0 skips the
            // group.
            left[i] = f.repeat;
            if (f.repeat <= 0) i = f.match + 1;
            else ++i;
            break;
        case K::Close:
            // The counter is decremented, and control jumps back past the Open while repeats
            // remain.
            if (--left[f.match] > 0) i = f.match + 1;
            else ++i;
            break;
        case K::Text:
        case K::Int:
        case K::Real: {
            if (next >= n) return out;
            const WriteItem& it = items[next++];
            if (f.kind == K::Text) {
                if (it.kind != WriteItem::Kind::Text)
                    throw std::logic_error("A field given a number");
                std::string_view t = it.text;
                // Width 0 writes the whole text. Longer text is cut to its first `width`
                // characters, and shorter text is right-justified.
                if (f.width == 0) {
                    emit(t);
                } else if (t.size() >= static_cast<std::size_t>(f.width)) {
                    emit(t.substr(0, f.width));
                } else {
                    emit(std::string(f.width - t.size(), ' ') + std::string(t));
                }
            } else if (f.kind == K::Int) {
                if (it.kind != WriteItem::Kind::Int) throw std::logic_error("I field given a non-integer");
                emit(format_int_field(it.i, f.width));
            } else {
                if (it.kind != WriteItem::Kind::Float && it.kind != WriteItem::Kind::Double)
                    throw std::logic_error("F field given a non-real");
                emit(format_real_field(it.d, f.width, f.digits));
            }
            ++i;
            break;
        }
        }
    }
    return out;
}

void write_fixed(RecordFile& f, const Layout& layout, const WriteItem* items, std::size_t n) {
    auto& impl = need(f);
    // Formatting comes before beginWrite, so a layout or item error throws before a read-mode file
    // is reopened and truncated.
    std::string text = format_fixed(layout, items, n);
    impl.beginWrite();
    std::size_t start = 0;
    for (;;) {
        // Each '\n' from reversion becomes a separate record with its own line end.
        std::size_t nl = text.find('\n', start);
        impl.pending.append(text, start, nl == std::string::npos ? std::string::npos : nl - start);
        impl.endRecord();
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
}

}  // namespace rcp
