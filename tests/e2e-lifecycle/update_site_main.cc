// The program exactly as shipped, except that its updates come from the test's own download site:
// the manifest address, the CA that signs the site's certificate and the update key are read from
// BRISEL_E2E_ENDPOINT, BRISEL_E2E_CA_FILE and BRISEL_E2E_PUBLIC_KEY, and told to the update helper
// beside it; BRISEL_E2E_HELPER_DIGEST and BRISEL_E2E_CHECK_BOUND (seconds) let a test run a
// stand-in helper. Built only with the tests.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "shell/command_line.h"
#include "shell/lifecycle.h"
#include "update/updater_settings.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = brisel::shell::answer_command_line(argc, argv)) return *code;
  std::signal(SIGPIPE, SIG_IGN);
  return brisel::shell::run(
      argc, argv, [](std::stop_token stop) -> brisel::Result<brisel::update::UpdateHelper> {
        auto request = brisel::update::production_updater_settings();
        if (!request) return brisel::Error{request.error()};
        request->endpoint = env("BRISEL_E2E_ENDPOINT");
        request->public_key_base64 = env("BRISEL_E2E_PUBLIC_KEY");
        request->ca_file = env("BRISEL_E2E_CA_FILE");
        auto program = brisel::update::installed_helper();
        if (!program) return brisel::Error{program.error()};
        // A test of a helper that goes wrong names the digest of its stand-in, and a shorter
        // bound for a check.
        if (std::string digest = env("BRISEL_E2E_HELPER_DIGEST"); !digest.empty())
          program->digest = digest;
        brisel::update::HelperBounds bounds;
        if (std::string seconds = env("BRISEL_E2E_CHECK_BOUND"); !seconds.empty())
          bounds.check = std::chrono::seconds(std::stoi(seconds));
        return brisel::update::UpdateHelper::create(
            {std::move(*program), std::move(*request), bounds, std::move(stop)});
      });
}
