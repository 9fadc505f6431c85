// A fast reader for the two bulk text inputs of steps 1 and 2 (the terrain
// drawing and the terrain point file): the record layer's line rules and its
// list-form reads for character, integer and single-real items, over one large
// buffer, with character values held in place instead of in strings.
//
// Lines end at LF; a CR just before it is dropped; a last line without a line
// end is still a line. List-form reads follow the record layer exactly: empty
// lines and blanks are passed over, blanks, tabs and commas separate values, a
// slash ends the read, r*v repeats a value, quoted character values run to the
// closing mark, and once every item is filled the rest of the line is skipped.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "receptor/byte_buffer.h"

namespace receptor {

// A character variable of up to 24 bytes, blank filled to its width.
struct TextField {
  char bytes[24];
  std::size_t width = 0;

  TextField() { set(0, {}); }
  void set(std::size_t w, std::string_view v);
  std::string_view view() const { return {bytes, width}; }
  // Equality ignoring trailing blanks on both sides.
  bool is(std::string_view text) const;
};

class LineScanner {
 public:
  // Opens `path` for reading; throws rcp::FatalError naming it when that fails.
  explicit LineScanner(const std::string& path);
  // Another reader of the regular file `other` reads, for a second thread: it
  // reads the same file whatever has become of its name, from the start.
  struct SameFile {};
  LineScanner(SameFile, const LineScanner& other);
  ~LineScanner();
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t fileSize() const { return size_; }

  // Offset of the next line to read.
  std::uint64_t position() const { return base_ + pos_; }
  // A regular file: one that seek and lineStartFrom work on.
  bool seekable() const { return regular_; }
  // Goes on reading at `offset`, which should be a line start. Regular files
  // only; others throw rcp::FatalError.
  void seek(std::uint64_t offset);
  // The first line start at or after `offset` (the end of the file when there is
  // none), found without moving the read position.
  std::uint64_t lineStartFrom(std::uint64_t offset);
  // A line that starts at or after `offset` is not read: the read that would
  // take it reports the end of the file, and capped() tells it apart from the
  // true end.
  void setLimit(std::uint64_t offset) {
    limit_ = offset;
    capped_ = false;
  }
  bool capped() const { return capped_; }
  // A reader expected to stop near `offset`: reads fill the buffer up to there
  // at most, and past it in small blocks only.
  void setReadEnd(std::uint64_t offset) { readEnd_ = offset; }

  // The next line without its line end; false at the end of the file.
  bool nextLine(std::string_view& line);

  // The first `width` bytes of the next line (shorter when the line is); false
  // at the end of the file.
  bool readPrefix(std::size_t width, std::string_view& out);

  // Passes over the lines that lie whole in the buffer, start before `stop` and
  // before the limit, and begin with neither `a` nor `b`. True when it passed
  // over any, `last` then holding the start of the last.
  bool skipLinesWithout(char a, char b, std::uint64_t stop, std::uint64_t& last);

  // readOne(real(v)), quicker on a line of one plain decimal.
  bool readReal(float& v);
  // readOne(chars(f, width)) and f's value without its trailing blanks, quicker
  // on a line of one plain value. `word` is valid up to the next read.
  bool readWord(std::size_t width, std::string_view& word);

  struct Item {
    enum class Kind { Chars, Int, Float };
    Kind kind;
    void* target;
    std::size_t width;  // Chars only
  };
  static Item chars(TextField& f, std::size_t width) { return {Item::Kind::Chars, &f, width}; }
  static Item integer(std::int32_t& v) { return {Item::Kind::Int, &v, 0}; }
  static Item real(float& v) { return {Item::Kind::Float, &v, 0}; }

  // List-form read of `n` items; false at the end of the file (items filled so
  // far keep their new values). A value that is not a number of its item's type
  // throws rcp::FatalError naming the file.
  bool readList(const Item* items, std::size_t n);
  bool readOne(const Item& item) { return readList(&item, 1); }

 private:
  void refill();
  bool store(const Item& item, std::string_view value, bool quoted);

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  ByteBuffer buf_;
  std::uint64_t base_ = 0;  // file offset of buf_[0]
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
  std::uint64_t readEnd_ = UINT64_MAX;
  bool drained_ = false;
  bool capped_ = false;
  bool regular_ = false;  // read with pread at any offset
  TextField word_;        // readWord's value when it is read the general way
};

// Reads the whole file `path` as repeated list-form reads of three reals would,
// on several threads, when every line holds three plain values (or none): the
// triples for which keep(x, y) is true go to `out` in blocks, in file order. A value
// that is not a number throws rcp::FatalError as the list-form read does.
// Returns false, with `out` untouched, when some line needs the general rules
// (or the file is empty or not a regular file): the caller then reads it with a
// LineScanner. A file that cannot be opened or read throws as the LineScanner
// does.
bool readPlainTriples(const std::string& path, const std::function<bool(float, float)>& keep,
                      std::vector<std::vector<std::array<float, 3>>>& out);

// Processors this process may run on (from 1 to 8): the number of threads the
// bulk readers use.
unsigned readerThreads();

// Number forms of the record layer.
bool parseListInt(std::string_view t, std::int32_t& out);
bool parseListReal(std::string_view t, float& out);

}  // namespace receptor
