// Writes a large compound file for the stgunpack benchmark: nested storages
// (50 storages of 10 sub-storages each, some nested deeper), thousands of
// streams of mixed sizes (mini-stream ones, large ones, a few of several MB),
// built with the tests' compound-file writer.
// Usage: stgunpack_make_cfb OUTPUT [VERSION] [TOTAL_MB]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/cfb_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: stgunpack_make_cfb OUTPUT [VERSION] [TOTAL_MB]\n";
    return 2;
  }
  const int version = argc > 2 ? std::atoi(argv[2]) : 3;
  const uint64_t target = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 220) << 20;
  testing_support::CfbWriter writer(testing_support::CfbWriter::Options{version, 0, false});
  uint64_t total = 0;
  unsigned seed = 1, streams = 0, storages = 0;
  // A simple generator so that the file is the same on every run.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int i = 0; i < 50 && total < target; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Storage %02d", i);
    uint32_t outer = writer.AddStorage(testing_support::CfbWriter::kRoot, std::u16string(name, name + std::char_traits<char>::length(name)));
    ++storages;
    for (int j = 0; j < 10 && total < target; ++j) {
      std::snprintf(name, sizeof name, "Sub %02d", j);
      uint32_t parent = writer.AddStorage(outer, std::u16string(name, name + std::char_traits<char>::length(name)));
      ++storages;
      if (j % 3 == 0) {
        parent = writer.AddStorage(parent, u"Deeper");
        ++storages;
      }
      for (int k = 0; k < 10 && total < target; ++k) {
        size_t size;
        const uint32_t r = next();
        if (k < 6) size = 64 + r % 4000;                 // mini stream
        else if (k < 9) size = 8192 + r % 120000;        // ordinary
        else size = (i % 10 == 9 && j == 9) ? (12u << 20) + r % 4096 : 200000 + r % 300000;
        std::snprintf(name, sizeof name, "Stream %02d", k);
        writer.AddStream(parent, std::u16string(name, name + std::char_traits<char>::length(name)),
                         testing_support::PatternBytes(size, seed++));
        total += size;
        ++streams;
      }
    }
  }
  testing_support::CfbWriter::Built built = writer.Build();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(built.bytes.data(), static_cast<std::streamsize>(built.bytes.size()));
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << argv[1] << ": version " << version << ", " << built.bytes.size() << " bytes, " << storages
            << " storages, " << streams << " streams, " << total << " stream bytes\n";
  return 0;
}
