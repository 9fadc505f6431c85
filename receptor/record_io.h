// Record layer of the receptor programs: sequential text files read and
// written one record (line) at a time.
//
// Written lines end with CR LF; on reading, LF ends a line and a CR just
// before it is dropped; a last line without a line end is still a line.
// Bytes pass through untouched (CP949 texts, DXF values).
//
// A read that meets the end of the file either reports it (AtEnd::Report,
// the function returns false) or is fatal (AtEnd::Fatal, the default).
// Fatal conditions (end of file nobody handles, a value that is not a
// number, a file that cannot be opened, read or written) throw FatalError,
// whose message names the file. Programs catch it in main (see errfile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rcp {

class FatalError : public std::runtime_error {
public:
    FatalError(const std::string& file, const std::string& what);
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

enum class OpenMode {
    OpenOrCreate,    // existing file kept until the first record is written,
                     // which replaces its whole content; a missing file is
                     // created empty
    CreateNew,       // fails (reported) when the file exists
    AppendExisting,  // fails (reported) when the file does not exist
};

enum class AtEnd { Fatal, Report };

// One open file: path, mode, read position and end-of-file state.
// Move-only; the destructor closes the file (it stays on disk).
class RecordFile {
public:
    RecordFile();
    ~RecordFile();
    RecordFile(RecordFile&&) noexcept;
    RecordFile& operator=(RecordFile&&) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // The console (standard output) as a write-only record file. Its records
    // end with a plain LF.
    static RecordFile console();

    bool isOpen() const;
    const std::string& path() const;
    bool atEnd() const;  // true once a read has met the end of the file

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
    friend bool open_file(RecordFile&, const std::string&, OpenMode);
    friend void close_file(RecordFile&, bool);
};

// Opens `path` (trailing blanks removed) in `mode`. Returns false only for
// CreateNew and AppendExisting when the open fails; any other failure throws
// FatalError. A file already open in `f` is closed first.
bool open_file(RecordFile& f, const std::string& path, OpenMode mode);

// Closes the file; with `remove` it is deleted as well.
void close_file(RecordFile& f, bool remove = false);

// Reads the next line and gives its first `width` bytes, filled with blanks
// when the line is shorter; the rest of the line is skipped. Returns false at
// the end of the file (AtEnd::Report), else true.
bool read_prefix(RecordFile& f, std::size_t width, std::string& out,
                 AtEnd at_end = AtEnd::Fatal);

// One target of a list-form read: a character variable of `width` bytes
// (blank filled), or `count` consecutive 32-bit integers, single reals or
// double reals.
struct ReadItem {
    enum class Kind { Chars, Int, Float, Double };
    Kind kind;
    void* target;
    std::size_t width;  // Chars: the width; numbers: the element count
};
inline ReadItem chars(std::string& s, std::size_t width) {
    return {ReadItem::Kind::Chars, &s, width};
}
inline ReadItem integer(std::int32_t& v) { return {ReadItem::Kind::Int, &v, 1}; }
inline ReadItem real(float& v) { return {ReadItem::Kind::Float, &v, 1}; }
inline ReadItem real(double& v) { return {ReadItem::Kind::Double, &v, 1}; }
inline ReadItem integers(std::int32_t* v, std::size_t n) {
    return {ReadItem::Kind::Int, v, n};
}
inline ReadItem reals(float* v, std::size_t n) { return {ReadItem::Kind::Float, v, n}; }
inline ReadItem reals(double* v, std::size_t n) { return {ReadItem::Kind::Double, v, n}; }

// List-form read starting at the next line: empty lines are passed over,
// values are separated by blanks, tabs, commas and line ends, a slash ends
// the read (unfilled items keep their contents), 3*7 is three copies of 7,
// quoted character values run to the closing quote. When all items are
// filled the rest of the current line is skipped. With no items one line is
// skipped. Returns false at the end of the file (AtEnd::Report; items filled
// so far keep their new values). A value that is not a number of the item's
// type throws FatalError.
bool read_list(RecordFile& f, const ReadItem* items, std::size_t n,
               AtEnd at_end = AtEnd::Fatal);
inline bool read_list(RecordFile& f, std::initializer_list<ReadItem> items,
                      AtEnd at_end = AtEnd::Fatal) {
    return read_list(f, items.begin(), items.size(), at_end);
}
inline bool read_list(RecordFile& f, const std::vector<ReadItem>& items,
                      AtEnd at_end = AtEnd::Fatal) {
    return read_list(f, items.data(), items.size(), at_end);
}

// One value to write: text bytes, a 32-bit integer, a single or a double real.
struct WriteItem {
    enum class Kind { Text, Int, Float, Double };
    Kind kind;
    std::string_view text;
    std::int64_t i = 0;
    double d = 0;

    WriteItem(std::string_view s) : kind(Kind::Text), text(s) {}
    WriteItem(const char* s) : kind(Kind::Text), text(s) {}
    WriteItem(const std::string& s) : kind(Kind::Text), text(s) {}
    WriteItem(std::int32_t v) : kind(Kind::Int), i(v) {}
    WriteItem(float v) : kind(Kind::Float), d(v) {}
    WriteItem(double v) : kind(Kind::Double), d(v) {}
};

// One record in list form: a leading blank; text items written as their
// bytes with nothing between consecutive texts; every number preceded by one
// blank (the record's leading blank serves the first item). Reals are written
// in the shortest form that reads back exactly in their own precision.
void write_list(RecordFile& f, std::initializer_list<WriteItem> items);
void write_list(RecordFile& f, const std::vector<WriteItem>& items);

// A fixed record layout, parsed once from its text form, e.g.
//   (A10, 1X, A8, 1X, A)   ("ncols       ", I4)   (1000(I5,1X))
// Fields: quoted literal ('..' or ".."), Aw, A, Iw, Fw.d, nX, and groups
// n( ... ). Items fill the data fields in order; writing stops at the first
// data field with no item left (literals and blanks before it are written, a
// trailing nX adds nothing). When items remain at the end of the layout the
// record ends and a new record starts at the last top-level group (or at the
// start of the layout when it has no group). A number that does not fit its
// field is written as asterisks. Throws std::invalid_argument on a bad layout.
class Layout {
public:
    explicit Layout(std::string_view text);

    struct Field {
        enum class Kind { Literal, Text, Int, Real, Blank, Open, Close };
        Kind kind;
        std::string literal;   // Literal
        int width = 0;         // Text (0: whole item), Int, Real; Blank: count
        int digits = 0;        // Real
        int repeat = 1;        // Open: repeat count
        std::size_t match = 0; // Open: index of its Close; Close: of its Open
    };
    const std::vector<Field>& fields() const { return fields_; }
    std::size_t reversion() const { return reversion_; }

private:
    std::vector<Field> fields_;
    std::size_t reversion_ = 0;  // field where a new record restarts
};

void write_fixed(RecordFile& f, const Layout& layout, const WriteItem* items,
                 std::size_t n);
inline void write_fixed(RecordFile& f, const Layout& layout,
                        std::initializer_list<WriteItem> items) {
    write_fixed(f, layout, items.begin(), items.size());
}
inline void write_fixed(RecordFile& f, const Layout& layout,
                        const std::vector<WriteItem>& items) {
    write_fixed(f, layout, items.data(), items.size());
}
inline void write_fixed(RecordFile& f, std::string_view layout,
                        std::initializer_list<WriteItem> items) {
    write_fixed(f, Layout(layout), items.begin(), items.size());
}

// The text write_fixed would write, records joined by "\n" (no final line
// end). Useful for messages built in a fixed layout.
std::string format_fixed(const Layout& layout, const WriteItem* items, std::size_t n);
inline std::string format_fixed(std::string_view layout,
                                std::initializer_list<WriteItem> items) {
    return format_fixed(Layout(layout), items.begin(), items.size());
}

// Field formatting primitives: Iw and Fw.d (w asterisks when the value does
// not fit), and whether a value fits Fw.d.
std::string format_int_field(std::int64_t v, int w);
std::string format_real_field(double v, int w, int d);
bool fits_real_field(double v, int w, int d);

// Comparison of character values ignoring trailing blanks.
std::string_view trim_right(std::string_view s);
inline bool same_text(std::string_view a, std::string_view b) {
    return trim_right(a) == trim_right(b);
}

}  // namespace rcp
