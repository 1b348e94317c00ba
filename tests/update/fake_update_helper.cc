// Stands in for the update helper in the tests of what the program makes of a helper that goes
// wrong. What it does comes from BRISEL_FAKE_HELPER (inherited from the test): it first writes
// its process id to BRISEL_FAKE_HELPER_STARTED when that is set, then (for a check; a sweep is
// answered "done" at once)
//   hang          sleeps for good
//   flood         writes to standard output without end
//   flood-errors  writes to standard error without end, then replies "none"
//   garbage       writes bytes that are no reply and exits 0
//   long-reply    writes a well-formed reply over the size bound
//   wrong-status  replies "none" and exits 1
//   signal        kills itself with SIGKILL
//   bad-version   offers a version that the item must not show
//   offer         offers 0.1.8 (a well-behaved helper)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void put(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode_text = std::getenv("BRISEL_FAKE_HELPER");
  const std::string mode = mode_text ? mode_text : "";
  if (argc > 1 && std::string_view(argv[1]) == "sweep") {
    put("brisel-update 1\noutcome done\n");
    return 0;
  }
  if (const char* started = std::getenv("BRISEL_FAKE_HELPER_STARTED")) {
    if (std::FILE* f = std::fopen(started, "a")) {
      std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
      std::fclose(f);
    }
  }
  const std::string offer =
      "brisel-update 1\noutcome offer\nversion 0.1.8\nurl https://127.0.0.1/p.tar.gz\n"
      "signature c2lnbmF0dXJl\n";
  if (mode == "hang") {
    for (;;) ::pause();
  } else if (mode == "flood") {
    const std::string line(4096, 'x');
    for (;;) put(line);
  } else if (mode == "flood-errors") {
    const std::string line(4096, 'e');
    for (;;) {
      if (::write(STDERR_FILENO, line.data(), line.size()) <= 0) break;
    }
  } else if (mode == "garbage") {
    put("\x7f"
        "ELF not a reply\n\x01\x02\x03");
    return 0;
  } else if (mode == "long-reply") {
    put("brisel-update 1\noutcome error\nmessage " + std::string(70000, 'm') + "\n");
    return 1;
  } else if (mode == "wrong-status") {
    put("brisel-update 1\noutcome none\n");
    return 1;
  } else if (mode == "signal") {
    ::kill(::getpid(), SIGKILL);
  } else if (mode == "bad-version") {
    put("brisel-update 1\noutcome offer\nversion 0.1.8 and ring the bell\nurl https://x/p\n"
        "signature c2ln\n");
    return 0;
  } else if (mode == "offer") {
    put(offer);
    return 0;
  }
  put("brisel-update 1\noutcome none\n");
  return 0;
}
