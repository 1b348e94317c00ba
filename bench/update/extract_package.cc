// Unpacks one update package into fresh staging folders with the updater's own code and removes
// them again, and prints the median wall time of each step:
//   extract_package PACKAGE [RUNS]
#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "update/package_extract.h"
#include "update/tree_removal.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  if (argc < 2) {
    std::fprintf(stderr, "usage: extract_package PACKAGE [RUNS]\n");
    return 2;
  }
  const std::filesystem::path package = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  brisel::UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    std::perror(package.c_str());
    return 1;
  }
  std::vector<double> extracting;
  std::vector<double> removing;
  for (int run = 0; run < runs; ++run) {
    // Beside the package, on the same file system, as the updater unpacks beside the tree.
    std::string name = (package.parent_path() / ".extract-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return 1;
    auto start = Clock::now();
    auto extracted = brisel::update::extract_package(fd.get(), name);
    auto middle = Clock::now();
    auto removed = brisel::update::remove_tree(name);
    auto end = Clock::now();
    if (!extracted || !removed) {
      std::fprintf(stderr, "%s\n", (!extracted ? extracted : removed).error().c_str());
      return 1;
    }
    extracting.push_back(std::chrono::duration<double>(middle - start).count());
    removing.push_back(std::chrono::duration<double>(end - middle).count());
  }
  std::printf("%s: extraction median %.3f s, removal median %.3f s (%d runs)\n",
              package.filename().c_str(), median(extracting), median(removing), runs);
  return 0;
}
