// verify_agent_script on a 64 MiB file beside the coreutils sha256sum on the same file, both timed
// from here (the tool's start-up included, as a caller would pay it). Besides wall-clock time each
// reports MiB per CPU second (for sha256sum: its own CPU time, and that of the shell popen runs).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/script_check.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileSize = 64 * 1024 * 1024;

class BenchFile {
 public:
  BenchFile() {
    char pattern[] = "/tmp/brisel-sha-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    path_ = pattern;
    std::vector<char> bytes(kFileSize);
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t word = random();
      for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<char>(word >> (8 * k));
    }
    std::ofstream(path_, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    digest_ = brisel::agent::sha256_file_hex(path_).value_or("");
  }
  ~BenchFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  const std::string& digest() const { return digest_; }

 private:
  fs::path path_;
  std::string digest_;
};

// CPU seconds (user + system) used so far by this process (`who` RUSAGE_SELF) or by its
// collected children (RUSAGE_CHILDREN): a comparison that a busy machine does not skew.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Mebibytes hashed per CPU second.
void report_cpu_throughput(benchmark::State& state, double cpu) {
  state.counters["MiB_per_cpu_s"] = static_cast<double>(state.iterations()) * 64.0 / cpu;
}

BenchFile& bench_file() {
  static BenchFile file;
  return file;
}

void BM_VerifyAgentScript(benchmark::State& state) {
  const BenchFile& file = bench_file();
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    if (!brisel::agent::verify_agent_script(file.path(), file.digest()))
      state.SkipWithError("mismatch");
  }
  report_cpu_throughput(state, cpu_seconds(RUSAGE_SELF) - cpu_before);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void BM_Sha256sumCommand(benchmark::State& state) {
  const BenchFile& file = bench_file();
  const std::string command = "sha256sum '" + file.path().string() + "'";
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char hex[65] = {};
    const std::size_t got = pipe ? std::fread(hex, 1, 64, pipe) : 0;
    if (pipe) ::pclose(pipe);
    if (std::string(hex, got) != file.digest()) state.SkipWithError("mismatch");
  }
  report_cpu_throughput(state, cpu_seconds(RUSAGE_CHILDREN) - cpu_before);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

BENCHMARK(BM_VerifyAgentScript)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
