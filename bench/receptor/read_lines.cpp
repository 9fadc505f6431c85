// Reads a file line by line and does nothing else: the floor the pipeline's
// reading of the terrain drawing is compared with.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string line;
  unsigned long lines = 0, bytes = 0;
  while (std::getline(in, line)) {
    ++lines;
    bytes += line.size();
  }
  std::printf("%lu lines, %lu bytes\n", lines, bytes);
  return 0;
}
