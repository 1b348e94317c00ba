#pragma once
// HTTPS GET with libcurl: https only (redirects too), certificate and host name checked, and a
// transfer that stops making progress is abandoned.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"

namespace brisel::update {

struct TransferLimits {
  long connect_timeout_seconds = 30;  // TCP and TLS set-up
  // A transfer that receives fewer than low_speed_bytes per second on average over any window of
  // low_speed_seconds is abandoned, so a stalled, trickling or bursting server cannot hold a
  // check or an install. The window is counted in whole (rate_floor.h), so bursts between long
  // pauses do not reset it. 4 KiB/s is far below any link a person would wait on for a package
  // of tens of MiB (it would take hours), yet a few times what a trickling server must spend to
  // keep a connection alive; 30 s lets an honest link ride out a hand-over or a pause without
  // being cut.
  long low_speed_bytes = 4096;
  long low_speed_seconds = 30;
  // The whole transfer, set-up included, must end within this many seconds; 0: no deadline.
  // Packages have none (a slow but honest download must finish); the manifest has one.
  long total_seconds = 0;
  long max_redirects = 5;
};

struct FetchOptions {
  TransferLimits limits;
  // Trust anchors: this CA bundle file instead of the system store (tests use a private CA).
  std::optional<std::filesystem::path> ca_file;
  // The owner's stop signal: a transfer in progress ends at once with an error when it fires.
  std::stop_token stop;
};

// Called for each received piece (its length, and the total when the server announced it).
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

// True for an absolute "https://" address (scheme compared without regard to case).
bool is_https_url(std::string_view url);

// The body of a 200 answer, at most max_bytes long; anything else is an error.
Result<std::string> fetch_to_memory(const std::string& url, const FetchOptions& options,
                                    std::size_t max_bytes);

// Writes the body of a 200 answer to `fd` (at its current offset), at most max_bytes. A short
// body (fewer bytes than announced) is an error.
Status fetch_to_fd(const std::string& url, int fd, const FetchOptions& options,
                   std::uint64_t max_bytes, const ChunkCallback& on_chunk);

}  // namespace brisel::update
