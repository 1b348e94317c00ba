/*
 * Runs the loopback HTTP probe against small in-process servers and checks what it makes of
 * answers, failures and time limits. One table of raw responses is judged twice, by the parser
 * alone and then through a real socket, so a difference between the two points at the exchange and
 * not at the parsing. Failures come back as an empty optional whatever the cause, so the tests
 * shape the server's behaviour to single one out. The last two tests use the fuller answer, which
 * also tells who holds the port.
 */
#include "probe/probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "loopback_server.h"
#include "other_user_listener.h"

namespace brisel::probe {
namespace {

using testing::LoopbackServer;

struct ResponseCase {
  const char* name;
  std::string response;
  // Empty optional and empty string differ: the first means no usable answer, the second a good
  // answer with nothing after its head.
  std::optional<std::string> body;
};

// Complete responses (the server closes after sending) and what the probe makes of them.
const std::vector<ResponseCase>& response_cases() {
  // The head ends at the first CR LF CR LF, and " 200 " with both spaces must stand in its first
  // line, which a bare LF also ends. So "HTTP/1.1 200" before a CR fails for want of the second
  // space, "500 200 looks fine" passes, and a 200 on the line after "503 Busy" does not count.
  // Later separators belong to the body.
  static const std::vector<ResponseCase> cases = {
      {"HTTP/1.1 status line with headers",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}", "{}"},
      {"HTTP/1.0 status line", "HTTP/1.0 200 OK\r\n\r\nup", "up"},
      {"404 whatever the body", "HTTP/1.1 404 Not Found\r\n\r\n{}", std::nullopt},
      {"200 without reason phrase", "HTTP/1.1 200\r\n\r\n{}", std::nullopt},
      {"200 followed by CR only", "HTTP/1.1 200\r\nX: y\r\n\r\n{}", std::nullopt},
      {"LF-only head, blank line later", "HTTP/1.1 200 OK\nServer: x\n\r\n\r\nbody", "body"},
      {"200 only on a later LF-only line", "HTTP/1.1 503 Busy\nX: 200 \n\r\n\r\nbody",
       std::nullopt},
      {"empty head", "\r\n\r\nbody", std::nullopt},
      {"no blank line after the head", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n{}", std::nullopt},
      {"body containing the separator", "HTTP/1.1 200 OK\r\n\r\na\r\n\r\nb\r\n\r\n",
       "a\r\n\r\nb\r\n\r\n"},
      {"200 with empty body", "HTTP/1.1 200 OK\r\n\r\n", ""},
      {"\" 200 \" anywhere in the status line", "HTTP/1.1 500 200 looks fine\r\n\r\nx", "x"},
      {"bad UTF-8 in the head", "HTTP/1.1 200 OK\r\nX: \xff\r\n\r\n{}", std::nullopt},
      {"bad UTF-8 in the body", "HTTP/1.1 200 OK\r\n\r\n{\"a\":\"\xc3\"}", std::nullopt},
      {"surrogate encoded in the body", "HTTP/1.1 200 OK\r\n\r\n\xed\xa0\x80", std::nullopt},
      {"UTF-8 body kept as is", "HTTP/1.1 200 OK\r\n\r\n\xc3\xa9 \xf0\x9f\x93\x88\r\n",
       "\xc3\xa9 \xf0\x9f\x93\x88\r\n"},
      {"chunked body not decoded",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "2\r\n{}\r\n0\r\n\r\n"},
      {"nothing at all", "", std::nullopt},
  };
  return cases;
}

TEST(ParseProbeResponse, JudgesEachCase) {
  for (const ResponseCase& c : response_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_probe_response(c.response), c.body);
  }
}

TEST(ProbeAgent, JudgesEachResponseFromARealSocket) {
  for (const ResponseCase& c : response_cases()) {
    SCOPED_TRACE(c.name);
    // The close after the reply is what tells the probe that the answer is complete.
    LoopbackServer server(testing::reply_and_close(c.response));
    EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt), c.body);
  }
}

TEST(ProbeAgent, SendsExactlyTheRequestBytes) {
  struct RequestCase {
    const char* name;
    const char* path;
    std::optional<std::string_view> token;
    std::string expected;
  };
  // A missing token and an empty one are different requests: the first leaves the Authorization
  // line out, the second sends it with nothing after "Bearer ". Spaces in a token are not trimmed.
  const std::vector<RequestCase> cases = {
      {"no token", "/health", std::nullopt, "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"},
      {"token", "/pill", "s3cr3t",
       "GET /pill HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cr3t\r\n\r\n"},
      {"empty token", "/pill", "",
       "GET /pill HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Bearer \r\n\r\n"},
      {"token with spaces kept", "/pill", " a b ",
       "GET /pill HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Bearer  a b \r\n\r\n"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The builder is checked alone first, then the bytes the server received, which shows that the
    // exchange sends the built request without additions.
    EXPECT_EQ(build_probe_request(c.path, c.token), c.expected);
    LoopbackServer server(testing::reply_and_close("HTTP/1.0 200 OK\r\n\r\nok"));
    EXPECT_EQ(probe_agent(server.port(), c.path, c.token), "ok");
    EXPECT_EQ(server.request(), c.expected);
  }
}

TEST(ProbeAgent, NothingListeningIsAbsent) {
  EXPECT_EQ(probe_agent(testing::unused_port(), "/health", std::nullopt), std::nullopt);
}

TEST(ProbeAgent, ConnectionThatIsNeverAcceptedIsAbsent) {
  // A listener whose accept queue is full drops further connection requests, so the connect stays
  // in progress until the probe's connect time limit.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // On Linux a backlog of 0 still lets one finished connection wait, so several fillers are needed
  // to be sure that the queue is full.
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  // The bind asked for port 0, so the kernel chose one; this call writes it into the address that
  // the fillers and the probe use.
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<UniqueFd> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because the connects that find the queue full would otherwise hold up the
    // test. Their results do not matter, but the descriptors must stay open until the probe
    // returns.
    fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  EXPECT_EQ(probe_agent(ntohs(address.sin_port), "/health", std::nullopt), std::nullopt);
}

TEST(ProbeAgent, ConnectionResetAfterAPartialAnswerIsAbsent) {
  // The head and some body arrive intact, so only the way the connection ends can make the answer
  // unusable: a reset is a read error, not the end of a body.
  LoopbackServer server([](int socket) {
    testing::send_all(socket, "HTTP/1.0 200 OK\r\n\r\npartial");
    const linger abort_on_close{1, 0};  // close with a reset instead of an orderly end
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  });
  EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt), std::nullopt);
}

TEST(ProbeAgent, ServerThatKeepsTheConnectionOpenIsAbsent) {
  // Ends only through the receive timeout.
  LoopbackServer server(testing::reply_and_keep_open("HTTP/1.1 200 OK\r\n\r\n{}"));
  EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt), std::nullopt);
}

// A stop ends the exchange with nothing: one requested before the call, and one requested while
// the probe waits for the answer, which the agent then sends complete. Only the stop tells the
// second case from a good answer.
TEST(ProbeAgent, AStopEndsTheExchangeWithNothing) {
  {
    std::stop_source stop;
    stop.request_stop();
    LoopbackServer server(testing::reply_and_close("HTTP/1.0 200 OK\r\n\r\nup"));
    EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt, stop.get_token()), std::nullopt);
  }
  std::stop_source stop;
  // The two promises fix the order: the server's handler reports that it runs, the stop is
  // requested, and only then may the handler send its good answer.
  std::promise<void> asked;
  std::promise<void> stopped;
  LoopbackServer server([&](int socket) {
    asked.set_value();
    stopped.get_future().wait();
    testing::send_all(socket, "HTTP/1.0 200 OK\r\n\r\nlate");
  });
  // A starting value that is neither the server's answer nor an empty optional, so the last check
  // passes only if the call returned and stored its result.
  std::optional<std::string> answer = "not returned";
  std::thread prober(
      [&] { answer = probe_agent(server.port(), "/health", std::nullopt, stop.get_token()); });
  asked.get_future().wait();
  stop.request_stop();
  // Released after the stop request; the other way round, the answer could arrive first and the
  // call could rightly return it.
  stopped.set_value();
  prober.join();
  EXPECT_EQ(answer, std::nullopt);
}

TEST(ProbeAgent, ResponseSizeIsCapped) {
  const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
  // The cap counts head and body together. The head is 19 bytes, so this body is 19 short of the
  // cap and the whole response meets it exactly; one more byte gives nothing, not a shortened
  // body.
  const std::string at_cap(kProbeMaxResponseBytes - head.size(), 'a');
  {
    LoopbackServer server(testing::reply_and_close(head + at_cap));
    EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt), at_cap);
  }
  {
    LoopbackServer server(testing::reply_and_close(head + at_cap + "a"));
    EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt), std::nullopt);
  }
}

TEST(ProbeAgent, SlowDripPastTheTotalDeadlineIsAbsent) {
  // Never silent for a whole receive timeout, yet never finished.
  LoopbackServer server(testing::drip("HTTP/1.0 200 OK\r\n\r\n", kProbeReceiveTimeout / 4));
  // The head is already complete and good here, so what has been received by the deadline must not
  // be returned as an answer.
  EXPECT_EQ(probe_agent(server.port(), "/health", std::nullopt), std::nullopt);
}

TEST(ProbeAgent, PeerGoneWhileSendingFailsWithoutSignal) {
  // SIGPIPE at its default would end this test process.
  ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  LoopbackServer server([](int) {}, /*read_request=*/false);  // closes without reading
  // A header far larger than the socket buffers: the server is gone long before it is sent.
  const std::string token(16 * 1024 * 1024, 't');
  // Sending to a peer that has gone raises SIGPIPE unless the sender suppresses it, so reaching
  // this comparison at all is half of the check.
  EXPECT_EQ(probe_agent(server.port(), "/pill", token), std::nullopt);
}

TEST(ProbeAgent, ConcurrentCallsEachGetTheirOwnAnswer) {
  std::vector<std::unique_ptr<LoopbackServer>> servers;
  for (int i = 0; i < 4; ++i) {
    servers.push_back(std::make_unique<LoopbackServer>(
        testing::reply_and_close("HTTP/1.0 200 OK\r\n\r\n" + std::to_string(i))));
  }
  // Sized before the threads start, so that no element moves while they run and each thread writes
  // an element of its own without a lock.
  std::vector<std::optional<std::string>> answers(servers.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    callers.emplace_back(
        [&, i] { answers[i] = probe_agent(servers[i]->port(), "/health", std::nullopt); });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < servers.size(); ++i) EXPECT_EQ(answers[i], std::to_string(i));
}

// Another user's program on the port gets a connect and nothing more: no request, no token.
TEST(ProbeAgent, SendsNothingToAnotherUsersProgramAndSaysWhoseItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of user 65534 needs root";
  testing::OtherUserListener other(65534);
  ASSERT_NE(other.port(), 0) << "the child could not listen as user 65534";
  const ProbeAnswer answer = ask_agent(other.port(), "/pill", std::string_view("secret"));
  EXPECT_EQ(answer.holder, PortHolder::other_user);
  EXPECT_EQ(answer.holder_uid, 65534u);
  EXPECT_EQ(answer.body, std::nullopt);
  // Asking only for the holder must agree with what the full request found.
  const ProbeAnswer looked = loopback_port_holder(other.port());
  EXPECT_EQ(looked.holder, PortHolder::other_user);
  EXPECT_EQ(looked.holder_uid, 65534u);
  EXPECT_EQ(other.finish(), 0u) << "bytes reached the other user's program";
}

TEST(ProbeAgent, TellsThisUsersProgramFromNobody) {
  LoopbackServer server(testing::reply_and_close("HTTP/1.0 200 OK\r\n\r\nok"));
  const ProbeAnswer answer = ask_agent(server.port(), "/health", std::nullopt);
  EXPECT_EQ(answer.holder, PortHolder::own_user);
  EXPECT_EQ(answer.holder_uid, ::geteuid());
  // The server has answered, so it has accepted the connection, and an accepted socket has an
  // inode other than 0.
  EXPECT_NE(answer.peer_inode, 0u);
  EXPECT_EQ(answer.body, "ok");
  EXPECT_EQ(loopback_port_holder(testing::unused_port()).holder, PortHolder::nobody);
}

}  // namespace
}  // namespace brisel::probe
