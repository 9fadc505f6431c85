// A small PNG encoder for tests, over zlib: every colour type and depth,
// every filter type, Adam7 interlacing, PLTE, tRNS and extra chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestPng {
    unsigned width = 1, height = 1, colorType = 6, depth = 8;
    bool interlace = false;
    // Samples per pixel, channel by channel, rows from the top
    // (channels: 1, 3, 1 index, 2 or 4 by colour type).
    std::vector<uint16_t> samples;
    std::vector<uint8_t> plte;  // R G B triples
    std::vector<uint8_t> trns;  // raw tRNS chunk body; written when not empty
    bool writeTrns = false;
    int filter = -1;            // -1: cycle 0..4 row by row, else that type
    int zlibMode = 2;           // 0 stored blocks, 1 fixed Huffman, 2 dynamic
    std::vector<std::pair<std::string, std::string>> extraChunks; // before IDAT
};

unsigned testChannels(unsigned colorType);
std::vector<unsigned char> makePng(const TestPng& p);
// Chunk helper: length, type, data, CRC.
void appendChunk(std::vector<unsigned char>& out, const std::string& type, const std::string& data);
