/*
 * Runs one blocking download on the calling thread and puts the body in memory or in a file
 * descriptor. Both entry points fill a Sink on their own stack and pass it to perform, which
 * configures curl and drives the transfer. curl calls on_body and on_progress on that same thread,
 * so Sink needs no lock; only the stop signal may come from another thread. The callbacks can only
 * tell curl to abort, so they leave the reason in Sink, and perform turns it into an error
 * afterwards.
 */
#include "update/https_fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "update/rate_floor.h"

namespace brisel::update {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// The function-local static runs the global set-up once, even when several threads fetch first
// together. A failure is remembered too: later fetches fail without trying again.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Where the body goes; the write callback stops the transfer on any refusal.
struct Sink {
  std::uint64_t max_bytes = 0;
  // Stays at or below max_bytes, because on_body checks a piece before adding it; the subtraction
  // there therefore cannot wrap.
  std::uint64_t received = 0;
  std::string* memory = nullptr;
  int fd = -1;
  const ChunkCallback* on_chunk = nullptr;
  CURL* handle = nullptr;
  bool too_large = false;
  std::string write_error;
  // The minimum rate, counted once the connection (TLS included) is up: its set-up has a bound of
  // its own, and a slow set-up must not eat into the first window.
  std::optional<std::chrono::steady_clock::time_point> connected;
  RateFloor floor{0, 0};
  bool too_slow = false;
};

// write may take only part of the data: after 3000 of 8000 bytes the loop goes on with the
// remaining 5000. On failure the bytes already written stay in the file.
bool write_all(int fd, const char* data, std::size_t length, std::string& error) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t length = size * count;
  // Compares with the room left, since received + length could overflow. With max_bytes 100 and
  // received 90, a piece of 10 passes and one of 11 is refused whole.
  if (length > sink->max_bytes - sink->received) {
    sink->too_large = true;
    return 0;  // makes curl abort with CURLE_WRITE_ERROR
  }
  if (sink->memory != nullptr) {
    sink->memory->append(data, length);
  } else if (!write_all(sink->fd, data, length, sink->write_error)) {
    return 0;
  }
  sink->received += length;
  if (sink->on_chunk != nullptr && *sink->on_chunk) {
    // curl reports -1 when the server announced no length, which the callback sees as nullopt.
    curl_off_t total = -1;
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*sink->on_chunk)(length, total >= 0
                                  ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                  : std::nullopt);
  }
  return length;
}

// libcurl's progress callback, called at least once a second even while nothing arrives.
// The body's bytes are counted where they are written: curl's own count starts again at each
// redirect.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  const auto now = std::chrono::steady_clock::now();
  // Set once and kept across redirects, so connecting to a redirect's target counts against the
  // minimum rate.
  if (!sink->connected) {
    curl_off_t handshake = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_APPCONNECT_TIME_T, &handshake);
    if (handshake <= 0) return 0;  // still connecting: the connect time-out bounds this
    sink->connected = now;
  }
  if (sink->floor.record(now - *sink->connected, sink->received)) {
    return 0;
  }
  sink->too_slow = true;
  return 1;  // makes curl abort with CURLE_ABORTED_BY_CALLBACK
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// curl_easy_perform, except that a stop request ends the transfer at once: the transfer runs on
// a multi handle whose wait the stop signal interrupts (curl_multi_wakeup is safe from any
// thread). A stopped transfer gives CURLE_ABORTED_BY_CALLBACK.
CURLcode perform_until_stopped(CURL* handle, const std::stop_token& stop) {
  MultiHandle multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  {
    // Declared after multi and in an inner scope: its destructor waits for a wake-up running on
    // another thread, so the multi handle is still alive whenever the callback uses it.
    std::stop_callback wake(stop, [&multi] { curl_multi_wakeup(multi.get()); });
    int running = 1;
    while (running > 0) {
      // A stop that comes after this test is not lost: the wake-up makes the next curl_multi_poll
      // return at once, and the loop tests again.
      if (stop.stop_requested()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
        break;
      }
      if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
        break;
      }
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
          result = message->data.result;
      }
    }
  }
  // The easy handle leaves the multi handle before either is cleaned up, the order curl asks for.
  // It stays usable, so perform can still read the response code from it.
  curl_multi_remove_handle(multi.get(), handle);
  return result;
}

Status perform(const std::string& url, const FetchOptions& options, Sink& sink) {
  if (!is_https_url(url)) return Error{"refused: not an https address: " + url};
  if (!curl_ready()) return Error{"network library unavailable"};
  CurlHandle handle(curl_easy_init());
  if (!handle) return Error{"network library unavailable"};
  CURL* h = handle.get();
  sink.handle = h;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Every option must take: a silently ignored security option is a failure, not a default.
  const TransferLimits& limits = options.limits;
  // Tested before the casts to unsigned, where -1 would turn into a huge minimum rate.
  if (limits.low_speed_bytes < 0 || limits.low_speed_seconds < 0)
    return Error{"negative minimum transfer rate"};
  sink.floor = RateFloor(static_cast<std::uint64_t>(limits.low_speed_bytes),
                         static_cast<std::uint32_t>(limits.low_speed_seconds));
  // The chain stops at the first option refused, and nothing has been sent by then.
  // CURLOPT_MAXFILESIZE_LARGE rejects an announced length that is too big before the body arrives;
  // on_body covers bodies of unannounced length.
  bool configured =
      curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.max_redirects) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.total_seconds) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes)) ==
          CURLE_OK;
  if (configured && options.ca_file) {
    configured = curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str()) == CURLE_OK;
  }
  if (!configured) return Error{"network library refused a required option"};

  CURLcode code = perform_until_stopped(h, options.stop);
  // The flags are read before the general code because curl's codes are ambiguous here: a slow
  // transfer and a stop both end as CURLE_ABORTED_BY_CALLBACK, a body over the limit and a failed
  // write both as CURLE_WRITE_ERROR.
  if (sink.too_slow) {
    return Error{"fetching " + url + ": fewer than " + std::to_string(limits.low_speed_bytes) +
                 " bytes a second over " + std::to_string(limits.low_speed_seconds) + " s"};
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return Error{"fetching " + url + ": stopped"};
  if (sink.too_large) return Error{"answer too large: " + url};
  if (!sink.write_error.empty()) return Error{"writing the download: " + sink.write_error};
  if (code != CURLE_OK) {
    return Error{std::string("fetching ") + url + ": " +
                 (error_buffer[0] ? error_buffer : curl_easy_strerror(code))};
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // For curl a 404 is a successful transfer, and its body has already gone through on_body. After
  // this error the descriptor may therefore hold the bytes of an error page.
  if (status != 200) return Error{"fetching " + url + ": status " + std::to_string(status)};
  return Ok{};
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // Refuses the bare scheme, which is 8 characters long, and keeps url[i] in range below.
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

Result<std::string> fetch_to_memory(const std::string& url, const FetchOptions& options,
                                    std::size_t max_bytes) {
  std::string body;
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.memory = &body;
  if (auto status = perform(url, options, sink); !status) return Error{status.error()};
  return body;
}

// Keeps only a pointer to on_chunk, which is enough because perform returns after the transfer has
// ended. The descriptor stays open and belongs to the caller, who must discard partial content on
// error.
Status fetch_to_fd(const std::string& url, int fd, const FetchOptions& options,
                   std::uint64_t max_bytes, const ChunkCallback& on_chunk) {
  Sink sink;
  sink.max_bytes = max_bytes;
  sink.fd = fd;
  sink.on_chunk = &on_chunk;
  return perform(url, options, sink);
}

}  // namespace brisel::update
