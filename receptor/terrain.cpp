#include "receptor/terrain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace receptor {

namespace {

using Item = LineScanner::Item;

constexpr std::size_t kFlushAt = 1u << 20;

bool isContourLayer(std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
  return prefix == "F0017111" || prefix == "F0017114";
}

void reportSkip(rcp::RecordFile& console, std::string_view prefix, std::int32_t nv, float x,
                float y) {
  // The prefix is an 8-byte character variable: blank filled.
  std::string field(prefix);
  field.resize(8, ' ');
  rcp::write_list(console, {"tmx or tmy less then 0"});
  rcp::write_list(console, {std::string_view(field), nv, x, y});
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

void PointWriter::write(float x, float y, float z) {
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
      throw rcp::FatalError(path_, std::string("cannot open for writing: ") + std::strerror(errno));
    pending_.reserve(kFlushAt + 512);
    writing_.reserve(kFlushAt + 512);
  }
  char buf[3 * 64 + 8];
  char* p = buf;
  for (float v : {x, y, z}) {
    *p++ = ' ';
    p = std::to_chars(p, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  }
  *p++ = '\r';
  *p++ = '\n';
  pending_.append(buf, p);
  if (pending_.size() >= kFlushAt) flush();
}

void PointWriter::writeAll(int fd, const std::string& path, const std::string& data) {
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

TerrainCounts scanTerrain(LineScanner& dxf, PointWriter& out, rcp::RecordFile& console) {
  TerrainCounts counts;
  std::int32_t nv = 0;  // vertex count last read, also shown for vertex entities
  TextField c3, s12, c2, code, marker, cx, cy, cz, a, b;
  std::string prefix;
  std::string_view line;
  // Every read below may meet the end of the drawing: that ends the scan normally.
  for (;;) {
    float z = 0.0f;
    if (!dxf.readPrefix(8, line)) break;

    if (isContourLayer(line)) {
      prefix.assign(line);
      if (!dxf.readOne(LineScanner::chars(c3, 3))) break;
      if (!dxf.readOne(LineScanner::chars(s12, 12))) break;
      if (!dxf.readOne(LineScanner::chars(c2, 2))) break;

      if (c3.is("100") && s12.is("AcDbPolyline") && c2.is("90")) {
        if (!dxf.readOne(LineScanner::integer(nv))) break;
        // Header groups up to the first vertex.
        bool ended = false;
        for (;;) {
          if (!dxf.readOne(LineScanner::chars(code, 2))) {
            ended = true;
            break;
          }
          if (code.is("10")) break;
          float value = 0.0f;
          if (!dxf.readOne(LineScanner::real(value))) {
            ended = true;
            break;
          }
          if (code.is("38")) z = value;
        }
        if (ended) break;
        for (std::int32_t i = 1; i <= nv && !ended; ++i) {
          float x = 0.0f, y = 0.0f;
          if (!dxf.readOne(LineScanner::real(x)) || !dxf.readOne(LineScanner::chars(code, 2))) {
            ended = true;
            break;
          }
          if (!code.is("20")) break;  // not a vertex pair: leave the polyline
          if (!dxf.readOne(LineScanner::real(y))) {
            ended = true;
            break;
          }
          // The next code (normally the 10 of the next vertex) is read and dropped.
          if (!dxf.readOne(LineScanner::chars(code, 2))) ended = true;
          if (x > 0.0f && y > 0.0f) {
            out.write(x, y, z);
            ++counts.lightweight;
          } else {
            reportSkip(console, prefix, nv, x, y);
            break;  // the rest of the polyline is left to the scan
          }
        }
        if (ended) break;
      } else if (c3.is("100") && s12.is("AcDbVertex")) {
        float x = 0.0f, y = 0.0f, vz = 0.0f;
        const Item reads[] = {LineScanner::chars(marker, 12), LineScanner::chars(cx, 2),
                              LineScanner::real(x),           LineScanner::chars(cy, 2),
                              LineScanner::real(y),           LineScanner::chars(cz, 2),
                              LineScanner::real(vz)};
        bool ended = false;
        for (const Item& it : reads) {
          if (!dxf.readOne(it)) {
            ended = true;
            break;
          }
        }
        if (ended) break;
        if (cx.is("10") && cy.is("20") && cz.is("30")) {
          if (x > 0.0f && y > 0.0f) {
            out.write(x, y, vz);
            ++counts.vertices;
          } else {
            reportSkip(console, prefix, nv, x, y);
          }
        }
      }
    } else if (line.size() >= 6 && line.substr(0, 6) == "ENDSEC" &&
               line.find_first_not_of(' ', 6) == std::string_view::npos) {
      if (!dxf.readOne(LineScanner::chars(a, 2))) break;
      if (!dxf.readOne(LineScanner::chars(b, 3))) break;
      if (a.is("0") && b.is("EOF")) break;
    }
  }
  return counts;
}

}  // namespace receptor
