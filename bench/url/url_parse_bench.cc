// Parsing speed over every input of the web-platform-tests' urltestdata.json, each against its
// base (bases are parsed once, outside the timing). Reference in the same run: libcurl's URL
// parser (curl_url) over the same inputs and bases; it follows RFC 3986 rather than the URL
// Standard, so it answers a different question, but it is a well-kept parser for scale.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct BenchCase {
  std::string input;
  std::optional<std::string> base;
};

std::vector<BenchCase> load_cases() {
  std::ifstream file(BRISEL_URL_TEST_DATA);
  const nlohmann::json doc = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  std::vector<BenchCase> cases;
  if (!doc.is_array()) return cases;
  for (const auto& entry : doc) {
    if (!entry.is_object() || !entry["input"].is_string()) continue;
    BenchCase c{entry["input"].get<std::string>(), std::nullopt};
    if (entry.contains("base") && entry["base"].is_string())
      c.base = entry["base"].get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

const std::vector<BenchCase>& cases() {
  static const std::vector<BenchCase> loaded = load_cases();
  return loaded;
}

void set_per_url_counter(benchmark::State& state) {
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(cases().size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each case with its base already parsed; a base that fails to parse leaves the case without one.
std::vector<std::pair<std::string, std::optional<brisel::url::Url>>> with_parsed_bases() {
  std::vector<std::pair<std::string, std::optional<brisel::url::Url>>> out;
  for (const BenchCase& c : cases()) {
    out.emplace_back(c.input, c.base ? brisel::url::parse(*c.base) : std::nullopt);
  }
  return out;
}

void BM_BriselParse(benchmark::State& state) {
  const auto prepared = with_parsed_bases();
  for (auto _ : state) {
    for (const auto& [input, base] : prepared) {
      auto url = brisel::url::parse(input, base ? &*base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  set_per_url_counter(state);
}
BENCHMARK(BM_BriselParse);

void BM_BriselParseAndHref(benchmark::State& state) {
  const auto prepared = with_parsed_bases();
  for (auto _ : state) {
    for (const auto& [input, base] : prepared) {
      auto url = brisel::url::parse(input, base ? &*base : nullptr);
      if (url) {
        std::string href = url->href();
        benchmark::DoNotOptimize(href);
      }
    }
  }
  set_per_url_counter(state);
}
BENCHMARK(BM_BriselParseAndHref);

struct CurlUrlFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

void BM_CurlUrlParse(benchmark::State& state) {
  std::vector<std::pair<std::string, CurlUrlHandle>> prepared;
  for (const BenchCase& c : cases()) {
    CurlUrlHandle base;
    if (c.base) {
      base.reset(curl_url());
      if (curl_url_set(base.get(), CURLUPART_URL, c.base->c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
        base.reset();
      }
    }
    prepared.emplace_back(c.input, std::move(base));
  }
  for (auto _ : state) {
    for (const auto& [input, base] : prepared) {
      CurlUrlHandle url(base ? curl_url_dup(base.get()) : curl_url());
      auto rc = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      benchmark::DoNotOptimize(rc);
    }
  }
  set_per_url_counter(state);
}
BENCHMARK(BM_CurlUrlParse);

}  // namespace

BENCHMARK_MAIN();
