// The update check's own cost: one check in this process with the update service (as the program
// made it before the helper: the service linked in, its libraries loaded once), and one through the
// update helper as the program makes it now (the helper's bytes read and checked against their
// digest, a sealed copy started, its libraries loaded, its confinement, the check, the reply read).
// Both against the same manifest; round by round, each once a round. Usage:
//   check_cost HELPER ENDPOINT CA_FILE PUBLIC_KEY_BASE64 [RUNS]
// (bench/update/check_cost_bench.sh sets up the download site and runs it.)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "update/update_helper.h"
#include "update/update_request.h"
#include "update/updater.h"

namespace {

using namespace brisel::update;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double children_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
}

double self_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: check_cost HELPER ENDPOINT CA_FILE PUBLIC_KEY_BASE64 [RUNS]\n");
    return 2;
  }
  const int runs = argc > 5 ? std::stoi(argv[5]) : 20;
  UpdaterSettings settings;
  settings.endpoint = argv[2];
  settings.fetch.ca_file = std::filesystem::path(argv[3]);
  settings.public_key_base64 = argv[4];
  settings.running_version = "0.1.7";
  settings.platform_key = "linux-x86_64";
  settings.install_dir = std::filesystem::current_path() / "Brisel";
  settings.executable_name = "brisel";

  std::ifstream helper_file(argv[1], std::ios::binary);
  std::stringstream helper_bytes;
  helper_bytes << helper_file.rdbuf();
  HelperProgram program{argv[1], brisel::sha256_hex(helper_bytes.str())};
  auto helper = UpdateHelper::create(UpdateHelperSettings{program, request_of(settings), {}, {}});
  auto engine = Updater::create(settings);
  if (!helper || !engine) {
    std::fprintf(stderr, "no updater: %s\n",
                 helper ? engine.error().c_str() : helper.error().c_str());
    return 1;
  }
  // One unmeasured check each: the service's libraries loaded here, the helper in the page cache.
  if (!engine->check() || !helper->check()) {
    std::fprintf(stderr, "a check failed\n");
    return 1;
  }
  std::vector<double> in_process, in_process_cpu, through_helper, helper_cpu, digest;
  for (int i = 0; i < runs; ++i) {
    double cpu = self_cpu_ms();
    auto start = Clock::now();
    auto offer = engine->check();
    in_process.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    in_process_cpu.push_back(self_cpu_ms() - cpu);

    double children = children_cpu_ms();
    cpu = self_cpu_ms();
    start = Clock::now();
    auto helped = helper->check();
    through_helper.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    helper_cpu.push_back(children_cpu_ms() - children + self_cpu_ms() - cpu);
    start = Clock::now();
    (void)brisel::sha256_hex(helper_bytes.str());
    digest.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!offer || !offer->has_value() || !helped || !helped->has_value()) {
      std::fprintf(stderr, "a check did not offer\n");
      return 1;
    }
  }
  std::printf("update check, median of %d round by round      wall ms   CPU ms\n", runs);
  std::printf("  in this process (the service linked in)    %8.1f %8.1f\n", median(in_process),
              median(in_process_cpu));
  std::printf("  through the helper (start to reply)        %8.1f %8.1f\n", median(through_helper),
              median(helper_cpu));
  std::printf("    of which the digest of its %zu bytes     %8.1f\n", helper_bytes.str().size(),
              median(digest));
  return 0;
}
