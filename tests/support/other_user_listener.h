#pragma once
// A program of another user on a loopback port: a child process that takes another uid, listens
// on 127.0.0.1 (a port the system picks), accepts one connection at a time (the next waits in its
// queue until the one accepted has closed) and counts the bytes it is sent, so that a test can
// show that nothing reached it. Needs root to take the uid.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/unique_fd.h"

namespace brisel::testing {

class OtherUserListener {
 public:
  explicit OtherUserListener(uid_t uid);
  ~OtherUserListener();
  OtherUserListener(const OtherUserListener&) = delete;
  OtherUserListener& operator=(const OtherUserListener&) = delete;

  std::uint16_t port() const { return port_; }  // 0 when the child could not listen
  pid_t pid() const { return pid_; }
  // Ends the child and returns how many bytes all its connections received; nothing when the
  // count could not be read.
  std::optional<std::size_t> finish();

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  UniqueFd hold_;    // closed: the child ends
  UniqueFd result_;  // the child's count, once it ends
};

}  // namespace brisel::testing
