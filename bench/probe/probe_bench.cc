// probe_agent beside libcurl's easy interface: the same GET of "/health" on the reference agent,
// started here under the bundle's node with a temporary home. Beside them, the lookup of who owns
// the far end of a connection to the agent, alone, which a checked probe adds to the plain one.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "../../tests/support/loopback_server.h"
#include "agent/agent_launcher.h"
#include "base/unique_fd.h"
#include "probe/probe.h"
#include "probe/socket_owner.h"

namespace {

namespace fs = std::filesystem;

// The reference agent on a free port for the life of the benchmark process.
class ReferenceAgent {
 public:
  ReferenceAgent() {
    char pattern[] = "/tmp/brisel-probe-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    home_ = pattern;
    ::setenv("BRISEL_HOME", home_.c_str(), 1);
    port_ = brisel::testing::unused_port();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before start_agent runs.
    std::ofstream(home_ / "config.json")
        << R"({"port":)" << port_ << R"(,"secrets":{"pill_token":"bench"}})";
    const fs::path bundle = BRISEL_BENCH_BUNDLE_DIR;
    const brisel::agent::AgentPaths paths{bundle / "node", bundle / "resources/nimbrad/nimbrad.mjs",
                                          bundle / "resources/nimbrad"};
    brisel::agent::start_agent(paths, daemon_);
    // Polls until the first answer, sleeping 50 ms after each failed try, so 200 tries add up to
    // at most 10 s of sleep. Running out of tries raises no error here.
    for (int i = 0; i < 200 && !brisel::probe::probe_agent(port_, "/health", std::nullopt); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Let the agent's JavaScript warm up before anything is timed.
    for (int i = 0; i < 500; ++i) brisel::probe::probe_agent(port_, "/health", std::nullopt);
  }
  ~ReferenceAgent() {
    // Copied before stop_agent is handed daemon_, so the pid stays at hand for the wait whatever
    // that call does to daemon_.
    const std::optional<brisel::ChildHandle> child = daemon_.child;
    brisel::agent::stop_agent(daemon_);
    // Blocks until the child has exited, so that it is no longer using its home folder when that
    // is removed.
    if (child) ::waitpid(child->pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  std::uint16_t port() const { return port_; }

 private:
  fs::path home_;
  std::uint16_t port_ = 0;
  brisel::agent::Daemon daemon_;
};

// The first caller pays for start-up and warm-up. Each benchmark therefore calls this before its
// timing loop, and later calls get the same running agent.
ReferenceAgent& agent() {
  static ReferenceAgent instance;
  return instance;
}

// The probe as the program runs it (the kernel asked whose socket accepted the connection before
// anything is sent) and the plain exchange without that question, side by side.
void BM_ProbeAgent(benchmark::State& state, brisel::probe::OwnerCheck check) {
  const std::uint16_t port = agent().port();
  for (auto _ : state) {
    std::optional<std::string> body =
        brisel::probe::ask_agent(port, "/health", std::nullopt, {}, check).body;
    if (!body) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(body);
  }
}

// libcurl may deliver one body in several pieces, so each is appended. Returning any other count
// than the one received would make the transfer fail.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// libcurl copies the URL but keeps only the address of `body`, which must therefore outlive every
// transfer made with the handle.
CurlHandle make_curl_request(const std::string& url, std::string& body) {
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  return curl;
}

// One easy handle per request, as a one-off call would do.
void BM_CurlEasyNewHandle(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(agent().port()) + "/health";
  for (auto _ : state) {
    std::string body;
    // Creating, setting up and destroying the handle all fall inside the timed loop.
    CurlHandle curl = make_curl_request(url, body);
    long status = 0;
    // A transfer that ends in an HTTP error status still returns CURLE_OK, hence the separate
    // check for 200.
    if (curl_easy_perform(curl.get()) != CURLE_OK ||
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      state.SkipWithError("no answer");
    }
    benchmark::DoNotOptimize(body);
  }
}

// One easy handle reused (its caches kept; the agent closes each connection after the answer).
void BM_CurlEasyReusedHandle(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(agent().port()) + "/health";
  std::string body;
  CurlHandle curl = make_curl_request(url, body);
  for (auto _ : state) {
    // collect only appends, so without this the answers would pile up from one pass to the next.
    body.clear();
    long status = 0;
    if (curl_easy_perform(curl.get()) != CURLE_OK ||
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      state.SkipWithError("no answer");
    }
    benchmark::DoNotOptimize(body);
  }
}

// A connection to the agent, open for the whole benchmark (no request is sent on it).
brisel::UniqueFd connect_to_agent() {
  brisel::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(agent().port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return brisel::UniqueFd();
  }
  return fd;
}

// The whole check of a connected socket: its two addresses, then the agent's side of it.
void BM_PeerOfConnection(benchmark::State& state) {
  const brisel::UniqueFd connection = connect_to_agent();
  if (!connection) state.SkipWithError("no connection");
  for (auto _ : state) {
    const std::optional<brisel::probe::SocketEntry> entry =
        brisel::probe::peer_of_connection(connection.get(), std::chrono::milliseconds(1000));
    if (!entry || entry->inode == 0) state.SkipWithError("no accepted peer");
    benchmark::DoNotOptimize(entry);
  }
}

// The agent's side of the connection asked of one source.
void BM_FindSocket(benchmark::State& state, brisel::probe::SocketSource source) {
  const brisel::UniqueFd connection = connect_to_agent();
  sockaddr_in own{};
  sockaddr_in peer{};
  socklen_t own_length = sizeof own;
  socklen_t peer_length = sizeof peer;
  if (!connection ||
      ::getsockname(connection.get(), reinterpret_cast<sockaddr*>(&own), &own_length) != 0 ||
      ::getpeername(connection.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    state.SkipWithError("no connection");
  }
  const brisel::probe::ConnectionId id{{ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)},
                                       {ntohl(own.sin_addr.s_addr), ntohs(own.sin_port)}};
  for (auto _ : state) {
    const std::optional<brisel::probe::SocketEntry> entry = brisel::probe::find_socket(id, source);
    if (!entry) state.SkipWithError("not found");
    benchmark::DoNotOptimize(entry);
  }
}

// The agent's listening socket asked of one source.
void BM_ListenerInode(benchmark::State& state, brisel::probe::SocketSource source) {
  const std::uint16_t port = agent().port();
  for (auto _ : state) {
    const std::optional<std::uint64_t> inode = brisel::probe::listener_inode(port, source);
    if (!inode) state.SkipWithError("not found");
    benchmark::DoNotOptimize(inode);
  }
}

BENCHMARK_CAPTURE(BM_ProbeAgent, checked, brisel::probe::OwnerCheck::required)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ProbeAgent, plain, brisel::probe::OwnerCheck::skipped)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_CurlEasyNewHandle)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CurlEasyReusedHandle)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PeerOfConnection)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(BM_FindSocket, netlink, brisel::probe::SocketSource::netlink)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_FindSocket, proc_table, brisel::probe::SocketSource::proc_table)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ListenerInode, netlink, brisel::probe::SocketSource::netlink)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_ListenerInode, proc_table, brisel::probe::SocketSource::proc_table)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first easy handle; the matching cleanup runs once the benchmarks have
  // destroyed theirs.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
