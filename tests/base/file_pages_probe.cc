// A library of read-only data for the file pages test, which maps a private copy of it: its
// pages are that test process's alone, whatever else runs at the same time.
#include <cstddef>

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPages = 256;  // 1 MiB

struct Table {
  unsigned char bytes[kPages][kPage];
};

// Bytes that are not all zero, so the table lies in the file's read-only data.
constexpr Table make_table() {
  Table table{};
  for (std::size_t page = 0; page < kPages; ++page) {
    for (std::size_t i = 0; i < kPage; ++i)
      table.bytes[page][i] = static_cast<unsigned char>((page * 131 + i * 7 + 1) & 0xff);
  }
  return table;
}

constexpr Table kTable = make_table();

}  // namespace

// Reads a byte of every page, so all of the table is resident; returns their sum.
extern "C" unsigned touch_probe_pages() {
  unsigned sum = 0;
  for (std::size_t page = 0; page < kPages; ++page)
    sum += *static_cast<const volatile unsigned char*>(&kTable.bytes[page][page % kPage]);
  return sum;
}
