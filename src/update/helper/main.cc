// brisel-update: the update helper. The program runs it for each check, install and sweep with
// the request on its command line (helper_protocol.h); it confines itself (confinement.h) before
// it reads anything from the network, does the one operation with the update service
// (updater.h), writes its reply on standard output and exits 0, or 1 after an error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "update/helper/confinement.h"
#include "update/helper_protocol.h"
#include "update/update_request.h"
#include "update/updater.h"

namespace brisel::update::helper {
namespace {

int answer(const HelperReply& reply) {
  std::string text = format_reply(reply);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return reply.outcome == ReplyOutcome::error ? 1 : 0;
}

HelperReply failure(std::string message, std::string confinement = "") {
  HelperReply reply;
  reply.outcome = ReplyOutcome::error;
  reply.message = std::move(message);
  reply.confinement = std::move(confinement);
  return reply;
}

// The tree's real location, as the updater installs it (a tree reached through a link is
// installed where it is); the plans name real paths.
std::filesystem::path real_install_dir(const std::filesystem::path& install_dir) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(install_dir, error);
  return error ? install_dir : real;
}

// What happens to an attempt to open `path` for `flags`.
std::string attempt(const std::filesystem::path& path, int flags) {
  brisel::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  if (!fd) return std::string("refused: ") + std::strerror(errno);
  if ((flags & O_CREAT) != 0) (void)::unlink(path.c_str());
  return "done";
}

// What happens to a TCP connection to `port` on 127.0.0.1.
std::string attempt_connect(std::uint16_t port) {
  brisel::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::string("refused: ") + std::strerror(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::string("refused: ") + std::strerror(errno);
  return "done";
}

int run(const UpdateRequest& request) {
  UpdaterSettings settings = updater_settings_of(request);
  const std::filesystem::path install_dir = real_install_dir(request.install_dir);
  switch (request.operation) {
    case HelperOperation::check: {
      auto confined = confine(check_plan(request.endpoint, request.ca_file));
      if (!confined) return answer(failure(confined.error()));
      auto updater = Updater::create(std::move(settings));
      if (!updater) return answer(failure(updater.error(), *confined));
      auto offer = updater->check();
      if (!offer) return answer(failure(offer.error(), *confined));
      HelperReply reply;
      reply.outcome = offer->has_value() ? ReplyOutcome::offer : ReplyOutcome::none;
      reply.offer = std::move(*offer);
      reply.confinement = *confined;
      return answer(reply);
    }
    case HelperOperation::install: {
      std::string confinement;
      settings.before_download = [&](const std::filesystem::path& tree,
                                     const std::filesystem::path& staging) -> Status {
        auto confined = confine(install_plan(request.endpoint, request.ca_file, tree, staging));
        if (!confined) return Error{confined.error()};
        confinement = *confined;
        return Ok{};
      };
      auto updater = Updater::create(std::move(settings));
      if (!updater) return answer(failure(updater.error()));
      Status installed = updater->download_and_install(*request.offer);
      if (!installed) return answer(failure(installed.error(), confinement));
      HelperReply reply;
      reply.outcome = ReplyOutcome::done;
      reply.confinement = confinement;
      return answer(reply);
    }
    case HelperOperation::sweep: {
      auto confined = confine(sweep_plan(install_dir));
      if (!confined) return answer(failure(confined.error()));
      auto updater = Updater::create(std::move(settings));
      if (!updater) return answer(failure(updater.error(), *confined));
      if (Status swept = updater->sweep_debris(); !swept)
        return answer(failure(swept.error(), *confined));
      HelperReply reply;
      reply.outcome = ReplyOutcome::done;
      reply.confinement = *confined;
      return answer(reply);
    }
    case HelperOperation::probe: {
      // The confinement of an operation, tried on the paths given: what the tests of the
      // confinement ask the real helper.
      ConfinementPlan plan =
          request.probe_mode == HelperOperation::install
              ? install_plan(request.endpoint, request.ca_file, install_dir, request.staging)
          : request.probe_mode == HelperOperation::sweep
              ? sweep_plan(install_dir)
              : check_plan(request.endpoint, request.ca_file);
      auto confined = confine(plan);
      if (!confined) return answer(failure(confined.error()));
      HelperReply reply;
      reply.outcome = ReplyOutcome::done;
      reply.confinement = *confined;
      if (request.try_write) reply.write = attempt(*request.try_write, O_WRONLY | O_CREAT | O_EXCL);
      if (request.try_read) reply.read = attempt(*request.try_read, O_RDONLY);
      if (request.try_connect) reply.connect = attempt_connect(*request.try_connect);
      return answer(reply);
    }
  }
  return answer(failure("unknown operation"));
}

}  // namespace

// The helper's whole run, once its standard streams are set: one request, one reply.
int serve(const std::vector<std::string>& args) {
  auto request = parse_helper_arguments(args);
  if (!request) return answer(failure("request: " + request.error()));
  return run(*request);
}

}  // namespace brisel::update::helper

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // It is started from a sealed memory file (update_helper.h): its name in the process table.
  ::prctl(PR_SET_NAME, "brisel-update", 0, 0, 0);
  // Standard input is the program's image of this helper (update_helper.h): nothing to read.
  brisel::UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_input) ::dup2(null_input.get(), STDIN_FILENO);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return brisel::update::helper::serve(args);
}
