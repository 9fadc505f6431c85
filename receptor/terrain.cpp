#include "receptor/terrain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "receptor/real_text.h"
#include "receptor/terrain_pass.h"

namespace receptor {

namespace {

constexpr std::size_t kFlushAt = 1u << 20;

// Input read by one pass of a scan in order before its output is written.
constexpr std::uint64_t kOrderedPassBytes = 1u << 20;

// Search starts a part keeps for meeting the scan before it: the true place
// lies at the end of the entity across the part's first line, normally in the
// first run or the second.
constexpr std::size_t kKeptRuns = 64;

// Writes the output of passes in drawing order and carries the vertex count
// last read from one pass to the next.
class TerrainOutput {
 public:
  TerrainOutput(PointWriter& out, rcp::RecordFile& console) : out_(out), console_(console) {}

  // Writes what `pass` produced after `from` (one of its marks), then rethrows
  // the error it failed with, if any.
  void take(TerrainPass& pass, const TerrainPass::Mark& from) {
    const TerrainPass::Mark& end = pass.end();
    const auto& reports = pass.reports();
    for (std::size_t k = from.reports; k < end.reports; ++k) {
      const TerrainPass::SkipReport& r = reports[k];
      // The prefix is an 8-byte character variable.
      const std::string_view layer(r.layer, sizeof r.layer);
      rcp::write_list(console_, {"tmx or tmy less then 0"});
      rcp::write_list(console_, {layer, r.nvReads > from.nvReads ? r.nv : nv_, r.x, r.y});
    }
    out_.writeRecords(std::string_view(pass.points()).substr(from.bytes));
    counts_.lightweight += end.lightweight - from.lightweight;
    counts_.vertices += end.vertices - from.vertices;
    if (end.nvReads > from.nvReads) nv_ = end.nv;
    if (pass.error()) std::rethrow_exception(pass.error());
  }

  const TerrainCounts& counts() const { return counts_; }

 private:
  PointWriter& out_;
  rcp::RecordFile& console_;
  TerrainCounts counts_;
  std::int32_t nv_ = 0;
};

// The scan in parts: worker threads scan the parts ahead, each from its first
// line as if a search started there, and the calling thread takes their output
// in order wherever the scan before meets one of their searches; where it does
// not (or no worker has started the part), it scans that part itself from the
// true place. Parts at most `window` ahead of the one being taken are scanned,
// which bounds the output held in memory; the point buffers of parts taken are
// used again.
class SplitScan {
 public:
  SplitScan(LineScanner& dxf, const std::vector<std::uint64_t>& bounds, std::size_t workers)
      : dxf_(dxf), parts_(bounds.size() - 1), window_(2 * workers + 2) {
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      parts_[i].begin = bounds[i];
      parts_[i].end = bounds[i + 1];
    }
    try {
      for (std::size_t t = 0; t < workers; ++t) threads_.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer threads: the calling thread scans whatever none of them takes.
    }
  }

  ~SplitScan() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
    }
    roomCv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  SplitScan(const SplitScan&) = delete;
  SplitScan& operator=(const SplitScan&) = delete;

  void run(TerrainOutput& output) {
    std::uint64_t at = parts_.front().begin;  // where the next search starts
    for (std::size_t i = 0; i < parts_.size();) {
      Part& part = parts_[i];
      if (at >= part.end) {
        release(i++);
        continue;
      }
      TerrainPass* pass = nullptr;
      std::optional<TerrainPass::Mark> from;
      if (TerrainPass* ahead = claimOrWait(i); ahead && !part.taken) {
        from = ahead->markAt(at);
        if (from) pass = ahead;
      }
      TerrainPass own;
      if (!pass) {
        dxf_.seek(at);
        dxf_.setReadEnd(part.end);
        own.run(dxf_, part.end);
        pass = &own;
        from = TerrainPass::Mark{};
      }
      part.taken = true;  // a pass that stopped at its limit is not taken twice
      output.take(*pass, *from);
      if (pass->stopped() == TerrainPass::Stop::End) return;
      at = pass->end().pos;
    }
  }

 private:
  struct Part {
    std::uint64_t begin = 0, end = 0;
    std::unique_ptr<TerrainPass> pass;  // a worker's pass, once scanned
    bool scanned = false;               // no thread is scanning it any more
    bool taken = false;                 // its output was written
  };

  // The worker's pass over part i, or null when the calling thread is to scan
  // it (no worker has claimed it, or the worker could not scan it).
  TerrainPass* claimOrWait(std::size_t i) {
    std::unique_lock<std::mutex> lock(m_);
    if (next_ <= i) {
      next_ = i + 1;
      parts_[i].scanned = true;
      return nullptr;
    }
    scannedCv_.wait(lock, [&] { return parts_[i].scanned; });
    return parts_[i].pass.get();
  }

  // Part i is behind the scan: keep its point buffer for a later part and let
  // the workers move on.
  void release(std::size_t i) {
    std::unique_lock<std::mutex> lock(m_);
    if (next_ <= i) {
      next_ = i + 1;
      parts_[i].scanned = true;
    }
    scannedCv_.wait(lock, [&] { return parts_[i].scanned; });
    if (parts_[i].pass) spare_.push_back(std::move(parts_[i].pass->points()));
    parts_[i].pass.reset();
    current_ = i + 1;
    lock.unlock();
    roomCv_.notify_one();  // room for one more part
  }

  void work() {
    std::unique_ptr<LineScanner> lines;
    try {
      lines = std::make_unique<LineScanner>(LineScanner::SameFile{}, dxf_);
    } catch (...) {
      return;  // the calling thread scans the parts this thread would have
    }
    for (;;) {
      std::size_t i = 0;
      std::string buffer;
      {
        std::unique_lock<std::mutex> lock(m_);
        roomCv_.wait(lock, [&] { return stopping_ || next_ >= parts_.size() || next_ < current_ + window_; });
        if (stopping_ || next_ >= parts_.size()) return;
        i = next_++;
        if (!spare_.empty()) {
          buffer.swap(spare_.back());
          spare_.pop_back();
        }
      }
      std::unique_ptr<TerrainPass> pass;
      try {
        pass = std::make_unique<TerrainPass>(kKeptRuns);
        buffer.clear();
        // Point records take fewer bytes than the lines they come from, as a rule.
        const std::size_t length = static_cast<std::size_t>(parts_[i].end - parts_[i].begin);
        if (buffer.capacity() < length) buffer.reserve(length + length / 8);
        pass->points().swap(buffer);
        lines->seek(parts_[i].begin);
        // A search across the part's end may go on into the next part, no further.
        lines->setLimit(i + 2 < parts_.size() ? parts_[i + 2].begin : UINT64_MAX);
        lines->setReadEnd(parts_[i].end);
        pass->run(*lines, parts_[i].end);
      } catch (...) {
        pass.reset();  // the calling thread scans the part itself
      }
      {
        std::lock_guard<std::mutex> lock(m_);
        parts_[i].pass = std::move(pass);
        parts_[i].scanned = true;
      }
      scannedCv_.notify_one();  // only the calling thread waits for parts
    }
  }

  LineScanner& dxf_;
  std::vector<Part> parts_;
  const std::size_t window_;
  std::mutex m_;
  // Workers wait for room in the window, one at a time as parts are released;
  // the calling thread waits for a part to be scanned.
  std::condition_variable roomCv_, scannedCv_;
  std::size_t next_ = 0;     // the next part a worker may claim
  std::size_t current_ = 0;  // the part the calling thread is at
  bool stopping_ = false;
  std::vector<std::string> spare_;  // point buffers of parts taken
  std::vector<std::thread> threads_;
};

// Part bounds from the scanner's position to the end of the file: line starts,
// rising, the first and last included.
std::vector<std::uint64_t> partBounds(LineScanner& dxf, const ScanSplit& split) {
  const std::uint64_t start = dxf.position(), size = dxf.fileSize();
  std::vector<std::uint64_t> wanted = split.at;
  if (wanted.empty() && split.partBytes > 0)
    for (std::uint64_t at = start + split.partBytes; at < size; at += split.partBytes) wanted.push_back(at);
  std::sort(wanted.begin(), wanted.end());
  std::vector<std::uint64_t> bounds{start};
  for (std::uint64_t at : wanted) {
    if (at <= bounds.back() || at >= size) continue;
    at = dxf.lineStartFrom(at);
    if (at > bounds.back() && at < size) bounds.push_back(at);
  }
  bounds.push_back(std::max(start, size));
  return bounds;
}

}  // namespace

PointWriter::~PointWriter() {
  if (fd_ < 0) return;
  try {
    settle();
    writeAll(fd_, path_, pending_);
  } catch (const rcp::FatalError&) {
  }
  ::close(fd_);
}

void PointWriter::open() {
  if (fd_ >= 0) return;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0)
    throw rcp::FatalError(path_, std::string("cannot open for writing: ") + std::strerror(errno));
}

void PointWriter::write(float x, float y, float z) {
  open();
  if (pending_.capacity() < kFlushAt) pending_.reserve(kFlushAt + 512);
  format_.append(pending_, x, y, z);
  if (pending_.size() >= kFlushAt) flush();
}

void PointWriter::writeRecords(std::string_view records) {
  if (records.empty()) return;
  open();
  settle();
  writeAll(fd_, path_, pending_);
  pending_.clear();
  writeAll(fd_, path_, records);
}

void PointFormat::append(std::string& out, float x, float y, float z) {
  char buf[2 * 64 + 2 + sizeof zText_];
  char* p = buf;
  *p++ = ' ';
  p = writeFixedReal(p, buf + sizeof buf, x);
  *p++ = ' ';
  p = writeFixedReal(p, buf + sizeof buf, y);
  std::uint32_t bits;
  std::memcpy(&bits, &z, sizeof bits);
  if (zLength_ == 0 || bits != zBits_) {
    char* q = zText_;
    *q++ = ' ';
    q = writeFixedReal(q, zText_ + sizeof zText_, z);
    *q++ = '\r';
    *q++ = '\n';
    zBits_ = bits;
    zLength_ = static_cast<std::size_t>(q - zText_);
  }
  std::memcpy(p, zText_, zLength_);
  out.append(buf, static_cast<std::size_t>(p - buf) + zLength_);
}

void PointWriter::writeAll(int fd, const std::string& path, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw rcp::FatalError(path, std::string("write error: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

void PointWriter::settle() {
  if (inFlight_.valid()) inFlight_.get();
}

void PointWriter::flush() {
  settle();
  writing_.swap(pending_);
  pending_.clear();
  const int fd = fd_;
  const std::string* block = &writing_;
  const std::string* path = &path_;
  inFlight_ = std::async(std::launch::async, [fd, block, path] { writeAll(fd, *path, *block); });
}

void PointWriter::close() {
  if (fd_ < 0) return;
  settle();
  writeAll(fd_, path_, pending_);
  pending_.clear();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw rcp::FatalError(path_, std::string("write error: ") + std::strerror(errno));
}

bool checkDrawingVersion(LineScanner& dxf) {
  std::string_view line;
  do {
    if (!dxf.readPrefix(8, line)) throw rcp::FatalError(dxf.path(), "unexpected end of file");
  } while (line != "$ACADVER");
  if (!dxf.readList(nullptr, 0)) throw rcp::FatalError(dxf.path(), "unexpected end of file");
  TextField version;
  if (!dxf.readOne(LineScanner::chars(version, 6)))
    throw rcp::FatalError(dxf.path(), "unexpected end of file");
  return version.view() == "AC1021";
}

TerrainCounts scanTerrain(LineScanner& dxf, PointWriter& out, rcp::RecordFile& console,
                          const ScanSplit& split) {
  TerrainOutput output(out, console);
  if (dxf.seekable()) {
    const std::vector<std::uint64_t> bounds = partBounds(dxf, split);
    if (bounds.size() > 2) {
      const std::size_t workers = split.workers < 0 ? readerThreads() : std::size_t(split.workers);
      SplitScan scan(dxf, bounds, std::min(workers, bounds.size() - 1));
      scan.run(output);
      return output.counts();
    }
  }
  // In order, one pass after another, each written before the next is read.
  for (;;) {
    TerrainPass pass;
    const TerrainPass::Stop stop = pass.run(dxf, dxf.position() + kOrderedPassBytes);
    output.take(pass, TerrainPass::Mark{});
    if (stop != TerrainPass::Stop::Boundary) return output.counts();
  }
}

}  // namespace receptor
