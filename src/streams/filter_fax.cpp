// CCITTFaxDecode: Group 3 (one- and two-dimensional) and Group 4 decoding
// with the code tables of ITU-T T.4 and T.6.
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/log.h"
#include "streams/filter_image.h"

namespace streams {

namespace {

// One code of the ITU-T tables, written as a string of '0' and '1' characters, with the run length
// it stands for; Tables::put turns the string into ranges of table slots.
struct Code {
    const char* bits;
    int run;
};

// Terminating and make-up codes of white runs.
const Code kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},    {"11011", 64},
    {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},   {"00110111", 384},
    {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},   {"011001100", 704},
    {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

// Terminating and make-up codes of black runs.
const Code kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Extended make-up codes shared by both colours.
const Code kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// These are the kinds of two-dimensional mode codes. kModeInvalid marks table slots that no code
// reaches, and decodeRow rejects them.
enum Mode { kModeInvalid, kModeExtension, kModePass, kModeHorizontal, kModeVertical };

// One slot of a lookup table. length is how many bits the matched code takes, so the decoder
// consumes only those bits of the window it peeked.
struct Entry {
    short length = 0;
    short value = -1;  // run length, or vertical offset for mode codes
    Mode mode = kModeInvalid;
};

// Direct lookup tables indexed by the next 12 (white), 13 (black) or 7 (mode) bits. Each width is
// the longest code of its kind, so one peek finds any code. Slots that no code fills keep value -1
// and kModeInvalid.
struct Tables {
    Entry white[1 << 12];
    Entry black[1 << 13];
    Entry mode[1 << 7];

    // Fills every slot whose top len bits equal the code. With width 12 and bits "0111" (run 2),
    // code is 7 and first is 7 << 8 = 1792, so slots 1792 to 2047 all get length 4 and value 2.
    static void put(Entry* table, int width, const char* bits, int value, Mode mode = kModeInvalid)
    {
        int len = int(std::strlen(bits));
        int code = 0;
        for (int i = 0; i < len; ++i) code = code * 2 + (bits[i] - '0');
        int first = code << (width - len);
        for (int i = 0; i < (1 << (width - len)); ++i) {
            Entry& e = table[first + i];
            e.length = short(len);
            e.value = short(value);
            e.mode = mode;
        }
    }

    Tables()
    {
        // Extended make-up codes go into both colour tables, since a run of either colour may use
        // them.
        for (const Code& c : kWhiteCodes) put(white, 12, c.bits, c.run);
        for (const Code& c : kBlackCodes) put(black, 13, c.bits, c.run);
        for (const Code& c : kExtendedCodes) {
            put(white, 12, c.bits, c.run);
            put(black, 13, c.bits, c.run);
        }
        // For vertical codes, value holds the offset of a1 from b1: "011" gives a1 = b1 + 1 and
        // "010" gives a1 = b1 - 1.
        put(mode, 7, "1", 0, kModeVertical);
        put(mode, 7, "011", 1, kModeVertical);
        put(mode, 7, "010", -1, kModeVertical);
        put(mode, 7, "000011", 2, kModeVertical);
        put(mode, 7, "000010", -2, kModeVertical);
        put(mode, 7, "0000011", 3, kModeVertical);
        put(mode, 7, "0000010", -3, kModeVertical);
        put(mode, 7, "001", 0, kModeHorizontal);
        put(mode, 7, "0001", 0, kModePass);
        put(mode, 7, "0000001", 0, kModeExtension);
    }
};

const Tables& tables()
{
    // The tables are built once, on the first call, and shared by every stream. The language
    // guarantees that a function-local static is initialised only once, even if the first calls
    // are concurrent.
    static const Tables t;
    return t;
}

// This is the largest /Columns accepted. It bounds stride_, and so each row buffer, at 128 KiB.
const int kMaxColumns = 1 << 20;

}  // namespace

FaxInputStream::FaxInputStream(InputStream* source, const Pdf_FilterSpec& spec)
    : FilterInputStream(source),
      K_(spec.K),
      endOfLine_(spec.EndOfLine),
      byteAlign_(spec.EncodedByteAlign),
      columns_(spec.faxColumns),
      rows_(std::max(0, spec.Rows)),
      endOfBlock_(spec.EndOfBlock),
      blackIs1_(spec.BlackIs1)
{
    if (columns_ < 1 || columns_ > kMaxColumns) throw PdfException("ioerror: invalid /Columns %d in faxd", columns_);
    // Bytes per row, rounded up: 1728 columns give 216 bytes, and 1729 give 217.
    stride_ = (columns_ - 1) / 8 + 1;
    dim_ = K_ < 0 ? 2 : 1;
    refLine_.assign(size_t(stride_), 0);
    codingLine_.assign(size_t(stride_), 0);
    // updateCacheInternal writes only whole rows, so the buffer must hold at least one row; when
    // it is smaller, it grows to four rows.
    if (size_t(stride_) > buffer.size()) growBuffer(size_t(stride_) * 4);
    tables();
    // The reference line starts all white, so refChanges_ starts empty and the first row decodes
    // against white.
    startRow();
}

// word_ holds the pending bits at its top, and bitsFree_ counts its unused low bits. Bytes are
// added until at least 13 bits are pending (the longest peek) or the source ends. Each byte goes
// just below the pending bits, at shift bitsFree_ - 8, which is at least 12 while fewer than 13
// bits are pending.
void FaxInputStream::fillBits()
{
    while (pendingBits() < 13 && !srcEnded_) {
        int c = source->readByte();
        if (c < 0) {
            srcEnded_ = true;
            break;
        }
        word_ |= uint32_t(c) << (bitsFree_ - 8);
        bitsFree_ -= 8;
    }
}

// Taking all of the pending bits, or more, empties the buffer instead of shifting, which keeps
// every shift below 32. Shifting fills the low bits with zeros, so a peek past the pending bits
// reads zeros.
void FaxInputStream::consume(int n)
{
    if (n >= pendingBits()) {
        word_ = 0;
        bitsFree_ = 32;
        return;
    }
    word_ <<= n;
    bitsFree_ += n;
}

// Sets columns from to to - 1 of the coding line to 1 (black, highest bit first), clamped to the
// row, so an a0_ of -1 becomes 0. Whole bytes are written where a byte boundary is reached with at
// least 8 columns left. Nothing is cleared, because startRow leaves the line all white.
void FaxInputStream::fillBlack(int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, columns_);
    unsigned char* line = codingLine_.data();
    for (int x = from; x < to;) {
        if ((x & 7) == 0 && to - x >= 8) {
            line[x >> 3] = 0xff;
            x += 8;
        } else {
            line[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
            ++x;
        }
    }
}

// Resets the state of each row. An a0_ of -1 is the position left of the first pixel, so the first
// run starts at column 0 and the first b1 may be 0.
void FaxInputStream::startRow()
{
    std::fill(codingLine_.begin(), codingLine_.end(), 0);
    a0_ = -1;
    colour_ = 0;
    stage_ = 0;
    // With K > 0 every row carries a tag bit choosing its coding; with K < 0 or K == 0 the coding
    // is fixed for all rows.
    tagPending_ = K_ > 0;
    if (K_ < 0) dim_ = 2;
    if (K_ == 0) dim_ = 1;
    // changing elements of the reference line
    refChanges_.clear();
    // refChanges_ gets every column whose colour differs from the column to its left, starting
    // from white. A reference row of 8 columns holding byte 0x0F gives the single change 4. Bytes
    // that are wholly the current colour are skipped at once.
    int prev = 0;
    const unsigned char* line = refLine_.data();
    for (int x = 0; x < columns_;) {
        unsigned char byte = line[x >> 3];
        if ((x & 7) == 0 && columns_ - x >= 8 && byte == (prev ? 0xff : 0x00)) {
            x += 8;
            continue;
        }
        int bit = (byte >> (7 - (x & 7))) & 1;
        if (bit != prev) {
            refChanges_.push_back(x);
            prev = bit;
        }
        ++x;
    }
}

// b1 is the first change right of a0_ that turns to the opposite colour, and b2 is the change
// after it; both fall back to columns_ when the list runs out. With changes {4, 10} and a0_ = -1,
// a white colour_ gives b1 = 4 and b2 = 10, while a black one gives b1 = 10 and b2 = columns_.
void FaxInputStream::findB1B2(int& b1, int& b2) const
{
    // change i turns black when i is even; b1 must turn to the colour opposite
    // to the current one
    size_t n = refChanges_.size();
    size_t i = size_t(std::upper_bound(refChanges_.begin(), refChanges_.end(), a0_) - refChanges_.begin());
    if ((i & 1) != size_t(colour_)) ++i;
    b1 = i < n ? refChanges_[i] : columns_;
    b2 = i + 1 < n ? refChanges_[i + 1] : columns_;
}

// Matches one code of the given colour and returns its run. A make-up value is 64 or more and a
// terminating value is below 64; the caller decides whether more codes follow.
int FaxInputStream::readRun(int colour, bool twoD)
{
    const Tables& t = tables();
    // This 12-bit prefix is refused as uncompressed data. Its bits are consumed before the throw,
    // so the next call resumes after them.
    if (peekBits(12) == 0x00F) {
        consume(12);
        throw PdfException("ioerror: uncompressed data in faxd");
    }
    const Entry& e = colour ? t.black[peekBits(13)] : t.white[peekBits(12)];
    // Value -1 means no code matched. One bit is consumed before the throw, so the next call of
    // updateCacheInternal starts one bit further on instead of failing on the same bits again.
    if (e.value < 0) {
        consume(1);
        throw PdfException(twoD ? "ioerror: negative code in 2d faxd" : "ioerror: negative code in 1d faxd");
    }
    consume(e.length);
    return e.value;
}

// Decodes codes into codingLine_ until the row is full or ends early. A throw leaves a0_, colour_
// and stage_ unchanged, so the next call continues the same row. It returns kDataEnd only while
// a0_ has not moved past column 0.
FaxInputStream::RowResult FaxInputStream::decodeRow()
{
    const Tables& t = tables();
    for (;;) {
        fillBits();
        // When both the source and the bit buffer are exhausted, a row already begun counts as
        // done, and its remaining columns stay white.
        if (pendingBits() <= 0 && srcEnded_) return a0_ > 0 ? kRowDone : kDataEnd;
        // After a make-up code, or inside horizontal mode, a terminating code is still due even
        // when a0_ has reached columns_. For example, a 1728-column row ending in make-up 1728
        // must still read its terminating 0.
        bool inRun = stage_ == 1 || stage_ == 3 || stage_ == 4;
        if (!inRun && a0_ >= columns_) return kRowDone;
        uint32_t top12 = peekBits(12);
        // Twelve zero bits cannot start any code, so they are dropped one bit at a time until an
        // end-of-line or a code comes into view.
        if (top12 == 0) {  // fill bits
            consume(1);
            continue;
        }
        if (top12 == 1) {  // end of line
            consume(12);
            ++eolCount_;
            // An end-of-line inside a row ends that row early, and its remaining columns stay
            // white.
            if (a0_ > 0) return kRowDone;
            // Consecutive end-of-lines with no code between them end the data: 2 for pure
            // two-dimensional coding, 6 otherwise. Any other code resets eolCount_.
            if (eolCount_ >= (K_ < 0 ? 2 : 6)) return kDataEnd;
            continue;
        }
        if (tagPending_) {  // mixed coding: 1 means a one-dimensional row
            dim_ = peekBits(1) ? 1 : 2;
            consume(1);
            tagPending_ = false;
            continue;
        }
        eolCount_ = 0;

        if (stage_ == 3 || stage_ == 4) {  // the two runs of horizontal mode
            int run = readRun(colour_, true);
            int start = std::max(a0_, 0);
            // The check is done in 64 bits. A run past the end of the row is an error rather than
            // being clipped: with 1728 columns, a0_ at 1700 and a run of 64, it throws.
            if (int64_t(start) + run > columns_) throw PdfException("ioerror: overflow in 2d faxd");
            if (colour_) fillBlack(start, start + run);
            a0_ = start + run;
            // A terminating run switches colour and moves the stage from the first run (3) to the
            // second (4), then back to mode codes (0). Make-up runs keep the stage and the colour,
            // so the terminating run that follows adds on.
            if (run < 64) {
                colour_ ^= 1;
                stage_ = stage_ == 3 ? 4 : 0;
            }
            continue;
        }
        // In a one-dimensional row, runs alternate starting with white. Stage 1 records that a
        // make-up run was read and that the terminating run of the same colour comes next.
        if (dim_ == 1) {
            int run = readRun(colour_, false);
            int start = std::max(a0_, 0);
            if (int64_t(start) + run > columns_) throw PdfException("ioerror: overflow in 1d faxd");
            if (colour_) fillBlack(start, start + run);
            a0_ = start + run;
            if (run >= 64) {
                stage_ = 1;
            } else {
                stage_ = 0;
                colour_ ^= 1;
            }
            continue;
        }

        const Entry& e = t.mode[peekBits(7)];
        switch (e.mode) {
        case kModeVertical: {
            consume(e.length);
            int b1, b2;
            findB1B2(b1, b2);
            // a1 is b1 plus the code's offset, kept within 0 to columns_. With changes {4, 10},
            // a0_ = -1, white and code "011", a1 is 5: nothing is filled, and the next run is
            // black from column 5.
            int a1 = std::min(std::max(b1 + e.value, 0), columns_);
            if (colour_) fillBlack(a0_, a1);
            a0_ = a1;
            colour_ ^= 1;
            break;
        }
        case kModeHorizontal:
            consume(e.length);
            stage_ = 3;
            break;
        // In pass mode, a0_ jumps to b2 and keeps its colour, filling black up to b2 when the
        // colour is black.
        case kModePass: {
            consume(e.length);
            int b1, b2;
            findB1B2(b1, b2);
            if (colour_) fillBlack(a0_, b2);
            a0_ = b2;
            break;
        }
        case kModeExtension:
            consume(7);
            throw PdfException("ioerror: uncompressed data in faxd");
        // Codes starting with seven zeros, other than the extension code, fill bits and
        // end-of-line, match no mode and are rejected one bit at a time.
        default:
            consume(1);
            throw PdfException("ioerror: invalid code in 2d faxd");
        }
    }
}

// codingLine_ holds 1 for black. BlackIs1 keeps that; otherwise the bytes are inverted so 0 is
// black. The swap makes this row the reference of the next one, and startRow clears the old
// reference buffer before it is reused.
void FaxInputStream::finishRow(unsigned char* out)
{
    if (blackIs1_) {
        std::memcpy(out, codingLine_.data(), size_t(stride_));
    } else {
        for (int i = 0; i < stride_; ++i) out[i] = (unsigned char)~codingLine_[size_t(i)];
    }
    refLine_.swap(codingLine_);
    ++rowIndex_;
}

// Bytes enter word_ whole, so bitsFree_ % 8 is how far into the current byte the reader is.
// Without end-of-line codes, the next row starts at a byte boundary. With them, the skip makes the
// 12-bit end-of-line end on a boundary: at p = 5 the skip is 7, since 5 + 7 + 12 = 24.
void FaxInputStream::byteAlign()
{
    int p = bitsFree_ % 8;  // bits used of the current byte
    int skip = endOfLine_ ? ((12 - p) % 8 + 8) % 8 : (8 - p) % 8;
    if (skip > 0) {
        fillBits();
        consume(skip);
    }
}

// Writes only whole rows, as many as fit in buffer. Stage 5 means the data has ended, so every
// later call yields nothing.
int FaxInputStream::updateCacheInternal()
{
    if (stage_ == 5) return setWindow(0);
    unsigned char* out = buffer.data();
    int size = int(buffer.size());
    int produced = 0;
    bool finished = false;
    try {
        while (size - produced >= stride_) {
            // Stage 2 means the row is decoded and waiting to be written, so it is not decoded a
            // second time.
            if (stage_ != 2) {
                if (decodeRow() == kDataEnd) {
                    finished = true;
                    break;
                }
                stage_ = 2;
            }
            finishRow(out + produced);
            produced += stride_;
            // Without EndOfBlock, a positive Rows is the row count. rows_ was clamped to 0 or
            // more, and 0 means there is no count.
            if (!endOfBlock_ && rows_ > 0 && rowIndex_ >= rows_) {
                finished = true;
                break;
            }
            if (byteAlign_) byteAlign();
            startRow();
        }
    } catch (const PdfException& e) {
        GF_TRACE("%s", e.what());
    }
    if (finished) {
        // give back the whole bytes read ahead, so that the source stands
        // right after the coded data
        int back = pendingBits() / 8;
        // With 13 bits pending, one byte is given back; the part of a byte already begun stays
        // consumed.
        if (back > 0) source->skip(-back);
        word_ = 0;
        bitsFree_ = 32;
        stage_ = 5;
    }
    return setWindow(produced);
}

}  // namespace streams
