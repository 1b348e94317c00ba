/*
 * Checks how the owner of a loopback TCP socket is found, from the kernel's netlink diagnostics or
 * from the text table in /proc/net/tcp. The first tests open real sockets, ask each source alone
 * and then the combined lookup, and compare the result with what fstat and the user id say. The
 * later ones hand the parsers fixed table lines, table files and hand-built netlink messages, to
 * cover damaged input and rare states that live sockets do not give on demand. A connection is
 * named from the side of the socket sought, local end first, so the peer of a client is looked up
 * with the client's ends swapped.
 */
#include "probe/socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "files.h"
#include "loopback_server.h"
#include "other_user_listener.h"
#include "probe/socket_owner_detail.h"
#include "temp_dir.h"

namespace brisel::probe {
namespace {

using namespace std::chrono_literals;
using testing::listen_on;

// In host byte order, like the addresses in Endpoint, so kLoopback + 1 is 127.0.0.2. It is
// converted with htonl where it enters a socket address or a netlink message.
constexpr std::uint32_t kLoopback = INADDR_LOOPBACK;
// Asked one by one, because in the combined lookup a working source could hide the failure of the
// other.
constexpr SocketSource kSources[] = {SocketSource::netlink, SocketSource::proc_table};
// Linux's number for an established TCP connection, the same in both sources: "01" in the table's
// state column and 1 in a diagnostics message.
constexpr int kEstablished = 1;

const char* name_of(SocketSource source) {
  return source == SocketSource::netlink ? "netlink" : "/proc/net/tcp";
}

// Gives an empty descriptor if the connect fails, which is how a test sees that nothing listens.
// Success does not mean that the server has accepted: the kernel finishes the handshake while the
// connection still waits in the listener's queue.
UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(kLoopback);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return fd;
}

// Blocks until a connection is waiting, so call it after a connect that succeeded or while one is
// sure to come.
UniqueFd accept_one(const UniqueFd& listener) {
  return UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Takes either end of a connected IPv4 socket and converts address and port to host order, the
// form the lookups take.
Endpoint endpoint_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_EQ(got, 0) << std::strerror(errno);
  return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// The server side of the connection `client` made.
ConnectionId server_side_of(const UniqueFd& client) {
  // The client's peer is the server's local end. A client on port 40000 connected to port 8754
  // gives 8754 as local and 40000 as remote.
  return ConnectionId{endpoint_of(client.get(), true), endpoint_of(client.get(), false)};
}

// For a socket, fstat reports the same inode number that the kernel lists in its socket tables,
// which gives the tests an expected value that does not depend on the code under test.
std::uint64_t inode_of(const UniqueFd& fd) {
  struct stat info {};
  EXPECT_EQ(::fstat(fd.get(), &info), 0);
  return info.st_ino;
}

// Every way of asking for `id` (each source alone and the lookup with its fallback) gives
// `expected`.
void expect_every_source_finds(const ConnectionId& id, const std::optional<SocketEntry>& expected) {
  for (const SocketSource source : kSources) {
    SCOPED_TRACE(name_of(source));
    EXPECT_EQ(find_socket(id, source), expected);
  }
  EXPECT_EQ(find_socket(id), expected);
}

// The same for a listener, which is named by its port alone. An empty expected value requires that
// no source finds one.
void expect_every_source_finds_listener(std::uint16_t port,
                                        const std::optional<std::uint64_t>& expected) {
  for (const SocketSource source : kSources) {
    SCOPED_TRACE(name_of(source));
    EXPECT_EQ(listener_inode(port, source), expected);
  }
  EXPECT_EQ(listener_inode(port), expected);
}

// --- The live lookups ---

TEST(SocketOwner, AcceptedConnectionOfOwnListener) {
  std::uint16_t port = 0;
  const UniqueFd listener = listen_on(kLoopback, port);
  const UniqueFd client = connect_to(port);
  ASSERT_TRUE(client);
  const UniqueFd server = accept_one(listener);
  ASSERT_TRUE(server);

  // The inode is that of the accepted socket, not of the listener or the client; all three belong
  // to this process and user, so the inode alone tells them apart.
  const SocketEntry expected{static_cast<std::uint32_t>(::geteuid()), inode_of(server),
                             kEstablished};
  expect_every_source_finds(server_side_of(client), expected);
  // A bound of 0 is enough here, since the accept has already happened and the first look finds
  // the inode.
  EXPECT_EQ(peer_of_connection(client.get(), 0ms), expected);
  EXPECT_TRUE(process_holds_socket(::getpid(), expected.inode));
  expect_every_source_finds_listener(port, inode_of(listener));
  EXPECT_TRUE(process_holds_socket(::getpid(), inode_of(listener)));
}

TEST(SocketOwner, ListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a listener as user 65534 needs root";
  constexpr std::uint32_t kNobody = 65534;
  const testing::OtherUserListener other(kNobody);
  ASSERT_NE(other.port(), 0) << "the child could not listen as user 65534";

  // The child accepts the first connection: its inode shows once it has.
  const UniqueFd accepted = connect_to(other.port());
  ASSERT_TRUE(accepted);
  // The child may not have accepted yet when the connect returns. The long bound only limits the
  // wait: the lookup returns as soon as an inode shows.
  const std::optional<SocketEntry> entry = peer_of_connection(accepted.get(), 30s);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->uid, kNobody);
  EXPECT_NE(entry->inode, 0u);
  EXPECT_EQ(entry->state, kEstablished);
  EXPECT_TRUE(process_holds_socket(other.pid(), entry->inode));
  // The same inode asked of two processes: the answer must depend on the descriptors of the
  // process named, not on whether the socket exists.
  EXPECT_FALSE(process_holds_socket(::getpid(), entry->inode));
  expect_every_source_finds(server_side_of(accepted), entry);

  // The second stays in the child's queue: the listener's user, and no inode yet.
  const UniqueFd queued = connect_to(other.port());
  ASSERT_TRUE(queued);
  // Established although not accepted, with the listener's user already known. An inode of 0 is a
  // valid answer of its own, distinct from finding no socket.
  const SocketEntry waiting{kNobody, 0, kEstablished};
  // This connection is never accepted, so the lookup uses up its whole bound; a short one keeps
  // the test quick.
  EXPECT_EQ(peer_of_connection(queued.get(), 20ms), waiting);
  expect_every_source_finds(server_side_of(queued), waiting);

  const std::optional<std::uint64_t> listener = listener_inode(other.port());
  ASSERT_TRUE(listener);
  EXPECT_TRUE(process_holds_socket(other.pid(), *listener));
  EXPECT_FALSE(process_holds_socket(::getpid(), *listener));
  expect_every_source_finds_listener(other.port(), listener);
}

TEST(SocketOwner, NothingListening) {
  const std::uint16_t port = testing::unused_port();
  EXPECT_FALSE(connect_to(port));
  // Made up from two unused ports, because without a connection there is no client socket to read
  // the ends from.
  const ConnectionId never{{kLoopback, port}, {kLoopback, testing::unused_port()}};
  expect_every_source_finds(never, std::nullopt);
  expect_every_source_finds_listener(port, std::nullopt);
}

TEST(SocketOwner, ClosedConnectionIsNotListed) {
  std::uint16_t port = 0;
  const UniqueFd listener = listen_on(kLoopback, port);
  UniqueFd client = connect_to(port);
  ASSERT_TRUE(client);
  UniqueFd server = accept_one(listener);
  ASSERT_TRUE(server);
  // Taken while both sockets are open: once the connection is gone, the client can no longer be
  // asked for its peer.
  const ConnectionId id = server_side_of(client);
  // Finding the connection first gives the later absence a meaning; a wrong id would also find
  // nothing.
  ASSERT_TRUE(find_socket(id));
  // An abortive close (a reset) takes the server's socket out of the kernel's tables at once;
  // an orderly one would leave it in FIN_WAIT or TIME_WAIT for a while.
  const linger abort_on_close{1, 0};
  ASSERT_EQ(
      ::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
  // The server closes first, so its socket goes by its own reset and not in answer to the client's
  // close.
  server.reset();
  client.reset();
  expect_every_source_finds(id, std::nullopt);
}

TEST(SocketOwner, ListenerAddresses) {
  struct Case {
    const char* name;
    std::uint32_t address;
    bool listed;
  };
  const Case cases[] = {
      {"127.0.0.1", kLoopback, true},
      {"every IPv4 address", INADDR_ANY, true},
      {"another loopback address, 127.0.0.2", kLoopback + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Port 0 lets the kernel choose; listen_on writes the chosen port back here.
    std::uint16_t port = 0;
    const UniqueFd listener = listen_on(c.address, port);
    expect_every_source_finds_listener(
        port, c.listed ? std::optional<std::uint64_t>(inode_of(listener)) : std::nullopt);
  }
}

TEST(PeerOfConnection, ConnectionNotAcceptedIsLookedUpUntilTheBound) {
  std::uint16_t port = 0;
  const UniqueFd listener = listen_on(kLoopback, port);
  const UniqueFd client = connect_to(port);
  ASSERT_TRUE(client);
  // Long enough to tell a lookup that keeps trying from one that returns after its first look.
  constexpr std::chrono::milliseconds kBound{200};
  const auto start = std::chrono::steady_clock::now();
  const std::optional<SocketEntry> entry = peer_of_connection(client.get(), kBound);
  // Not a speed check: the lookup must not give up before its bound.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kBound);
  // At the bound the lookup returns what it last knew, the user with inode 0, and not an empty
  // result.
  const SocketEntry waiting{static_cast<std::uint32_t>(::geteuid()), 0, kEstablished};
  EXPECT_EQ(entry, waiting);
  expect_every_source_finds(server_side_of(client), waiting);
}

TEST(PeerOfConnection, ConnectionAcceptedMeanwhileGivesItsInode) {
  std::uint16_t port = 0;
  const UniqueFd listener = listen_on(kLoopback, port);
  const UniqueFd client = connect_to(port);
  ASSERT_TRUE(client);
  // Lives outside the thread so that the accepted socket stays open during the lookup. The thread
  // writes it and the test reads it only after the join, so no lock is needed.
  UniqueFd server;
  std::thread accepter([&] {
    // The delay makes it likely that the first look finds inode 0 and has to be repeated. If the
    // accept comes earlier, the expected result is the same, so the test does not hang on timing.
    std::this_thread::sleep_for(50ms);
    server = accept_one(listener);
  });
  const std::optional<SocketEntry> entry = peer_of_connection(client.get(), 30s);
  accepter.join();
  ASSERT_TRUE(server);
  EXPECT_EQ(entry,
            (SocketEntry{static_cast<std::uint32_t>(::geteuid()), inode_of(server), kEstablished}));
}

TEST(PeerOfConnection, NothingForASocketThatIsNotAConnectedIPv4One) {
  // Both ends are connected, but they are Unix sockets without an IPv4 address or port to look up.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const UniqueFd local_a(pair[0]);
  const UniqueFd local_b(pair[1]);
  EXPECT_EQ(peer_of_connection(local_a.get(), 0ms), std::nullopt);
  // The right family, but without a peer, so there is no connection to name.
  const UniqueFd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(peer_of_connection(unconnected.get(), 0ms), std::nullopt);
  EXPECT_EQ(peer_of_connection(-1, 0ms), std::nullopt);
}

TEST(ProcessHoldsSocket, NoProcessOrNoSuchSocket) {
  // Neither 0 nor a negative number is the id of a process that could be looked into.
  EXPECT_FALSE(process_holds_socket(0, 1));
  EXPECT_FALSE(process_holds_socket(-1, 1));
  // A process id above the kernel's largest possible one.
  EXPECT_FALSE(process_holds_socket(1 << 23, 1));
  // The process exists here, but 0 stands for a connection not yet accepted and must not match
  // anything a process holds.
  EXPECT_FALSE(process_holds_socket(::getpid(), 0));
}

// --- /proc/net/tcp ---

// Lines copied from this machine's table: a listener of user 65534 on 127.0.0.1:35837 (8BFD),
// one of root on 0.0.0.0:58347 (E3EB), connections to the first (one accepted, one still in the
// queue), TIME_WAIT and CLOSE_WAIT entries.
constexpr std::string_view kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode                                                     \n";
constexpr std::string_view kListener =
    "   1: 0100007F:8BFD 00000000:0000 0A 00000000:00000002 00:00000000 00000000 65534        0 "
    "22207 3 000000000ad2a5e1 100 0 0 10 0                     \n";
constexpr std::string_view kAnyListener =
    "   0: 00000000:E3EB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "23792 1 0000000037f42528 100 0 0 10 0                     \n";
// The server side of a waiting connection: the listener's user, but inode 0. Its ends are those of
// kClient in reverse.
constexpr std::string_view kQueued =
    "   2: 0100007F:8BFD 0100007F:8AA4 01 00000000:00000000 00:00000000 00000000 65534        0 "
    "0 1 000000004342d3c7 20 0 0 10 -1                         \n";
constexpr std::string_view kClient =
    "   6: 0100007F:8AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 65534        0 "
    "22210 2 000000006abf9e31 20 0 0 10 -1                     \n";
// State 06. No process owns a socket in this state, so user and inode are both 0. The file tests
// also use this line as filler, since none of them asks for its ends.
constexpr std::string_view kTimeWait =
    "   4: 0100007F:8BFD 0100007F:8AA2 06 00000000:00000000 03:00001766 00000000     0        0 "
    "0 3 000000004ed9bdf2                                      \n";
constexpr std::string_view kCloseWait =
    "   3: 0100007F:8DD1 0100007F:B65A 08 00000000:00000001 00:00000000 00000000     0        0 "
    "0 1 0000000083a1b6b5 20 4 0 10 -1                         \n";

// Joins the lines in the order given, so that a test can put other sockets before the one it looks
// for.
std::string table_of(std::initializer_list<std::string_view> lines) {
  std::string table;
  for (const std::string_view line : lines) table += line;
  return table;
}

constexpr Endpoint at(std::uint16_t port) {
  return Endpoint{kLoopback, port};
}

TEST(FindInProcNetTcp, TableOfCases) {
  // The client's line comes last and the other end of its connection before it, so a search that
  // stops early or ignores which end is local gives a wrong answer.
  const std::string real =
      table_of({kHeader, kAnyListener, kListener, kQueued, kCloseWait, kTimeWait, kClient});
  const std::string client_line(kClient);
  struct Case {
    const char* name;
    std::string table;
    ConnectionId id;
    std::optional<SocketEntry> expected;
  };
  // The id must match a row as printed, local end first: 8AA4 to 8BFD is the client with inode
  // 22210, and the reverse is the waiting server side with inode 0. A malformed row is passed over
  // and the search goes on, even if its addresses match. Field widths are exact, 8 digits for an
  // address and 4 for a port, and a user id above 4294967295 is refused, not wrapped.
  const Case cases[] = {
      {"accepted connection", real, {at(0x8AA4), at(0x8BFD)}, SocketEntry{65534, 22210, 1}},
      {"not accepted yet: the listener's user, no inode",
       real,
       {at(0x8BFD), at(0x8AA4)},
       SocketEntry{65534, 0, 1}},
      {"not accepted, the client gone: CLOSE_WAIT",
       real,
       {at(0x8DD1), at(0xB65A)},
       SocketEntry{0, 0, 8}},
      {"TIME_WAIT", real, {at(0x8BFD), at(0x8AA2)}, SocketEntry{0, 0, 6}},
      {"the two ends swapped", real, {at(0x8AA2), at(0x8BFD)}, std::nullopt},
      {"another address", real, {{kLoopback + 1, 0x8AA4}, at(0x8BFD)}, std::nullopt},
      {"the listener itself, its peer 0.0.0.0:0",
       real,
       {at(0x8BFD), {0, 0}},
       SocketEntry{65534, 22207, 10}},
      {"header only", std::string(kHeader), {at(0x8AA4), at(0x8BFD)}, std::nullopt},
      {"empty text", "", {at(0x8AA4), at(0x8BFD)}, std::nullopt},
      {"no header, no final newline",
       client_line.substr(0, client_line.size() - 1),
       {at(0x8AA4), at(0x8BFD)},
       SocketEntry{65534, 22210, 1}},
      {"garbage lines before the right one",
       "\n\n:::\n\xff\xfe\n   7: 0100007F:8AA4 0100007F:8BFD 01\n" + client_line,
       {at(0x8AA4), at(0x8BFD)},
       SocketEntry{65534, 22210, 1}},
      {"line cut before its inode",
       client_line.substr(0, client_line.find(" 22210")),
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"line cut inside its address",
       client_line.substr(0, 20),
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"address of 7 digits",
       "   6: 100007F:8AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 65534 0 22210\n",
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"port of 5 digits",
       "   6: 0100007F:08AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 65534 0 1\n",
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"sign in the uid",
       "   6: 0100007F:8AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 -1 0 22210\n",
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"uid past 32 bits",
       "   6: 0100007F:8AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 4294967296 0 "
       "22210\n",
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"inode not a number",
       "   6: 0100007F:8AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 65534 0 x\n",
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"no slot number",
       "   : 0100007F:8AA4 0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 65534 0 22210\n",
       {at(0x8AA4), at(0x8BFD)},
       std::nullopt},
      {"a tab between fields",
       "   6: 0100007F:8AA4\t0100007F:8BFD 01 00000000:00000000 00:00000000 00000000 65534 0 9\n",
       {at(0x8AA4), at(0x8BFD)},
       SocketEntry{65534, 9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_in_proc_net_tcp(c.table, c.id), c.expected);
  }
}

TEST(ListenerInProcNetTcp, TableOfCases) {
  // The waiting connection on port 8BFD stands before the listener on that port, so matching the
  // port without the state would give inode 0 and not 22207.
  const std::string real =
      table_of({kHeader, kQueued, kClient, kTimeWait, kListener, kAnyListener});
  const std::string listener_line(kListener);
  struct Case {
    const char* name;
    std::string table;
    std::uint16_t port;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"listener on 127.0.0.1 after connections on its port", real, 0x8BFD, 22207},
      {"listener on 0.0.0.0", real, 0xE3EB, 23792},
      {"a port with connections only", real, 0x8AA4, std::nullopt},
      {"nothing on the port", real, 0x1F90, std::nullopt},
      {"listener on 127.0.0.2",
       "   1: 0200007F:8BFD 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5\n",
       0x8BFD, std::nullopt},
      {"listener on 10.0.0.1",
       "   1: 0100000A:8BFD 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 5\n",
       0x8BFD, std::nullopt},
      {"state other than listen",
       "   1: 0100007F:8BFD 00000000:0000 07 00000000:00000000 00:00000000 00000000 0 0 5\n",
       0x8BFD, std::nullopt},
      {"state of 3 digits",
       "   1: 0100007F:8BFD 00000000:0000 00A 00000000:00000000 00:00000000 00000000 0 0 5\n",
       0x8BFD, std::nullopt},
      {"truncated listener line", listener_line.substr(0, listener_line.find(" 65534")), 0x8BFD,
       std::nullopt},
      {"header only", std::string(kHeader), 0x8BFD, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listener_in_proc_net_tcp(c.table, c.port), c.expected);
  }
}

// A table file of `size` bytes or more: the header, then lines for other sockets, then `tail`.
std::string table_ending_with(std::string_view tail, std::size_t size) {
  std::string table(kHeader);
  while (table.size() < size) table += kTimeWait;
  // The loop stops only once `size` is reached, so the tail starts at that offset or later, and a
  // test can place it past a chosen limit.
  table += tail;
  return table;
}

TEST(TableFile, ReadInPiecesOfWholeLines) {
  const testing::TempDir folder;
  const std::filesystem::path path = folder.path() / "tcp";
  const ConnectionId client{at(0x8AA4), at(0x8BFD)};
  const SocketEntry client_entry{65534, 22210, 1};
  // The wanted line is cut by the end of the first piece, and lies after many pieces.
  std::string across(kHeader);
  // Header, filler and newline come to 39 bytes less than a piece, so the first 39 bytes of the
  // client's line end the first piece. They hold both addresses and the state, while the user and
  // inode come with the next piece: the cut line has to be carried over whole.
  const std::string filler(detail::kTablePieceBytes - across.size() - 40, 'x');
  across += filler + "\n" + std::string(kClient);
  for (const std::string& table :
       {across, table_ending_with(kClient, 10 * detail::kTablePieceBytes)}) {
    testing::write_file(path, table);
    EXPECT_EQ(detail::find_in_table_file(path.c_str(), client), client_entry);
  }
  // The listener search goes through the pieces as well; three pieces of other lines come first.
  testing::write_file(path, table_ending_with(kListener, 3 * detail::kTablePieceBytes));
  EXPECT_EQ(detail::listener_in_table_file(path.c_str(), 0x8BFD), 22207u);
}

TEST(TableFile, RefusedWhenItCannotBeReadAsATable) {
  const testing::TempDir folder;
  const ConnectionId client{at(0x8AA4), at(0x8BFD)};
  const std::filesystem::path missing = folder.path() / "missing";
  EXPECT_EQ(detail::find_in_table_file(missing.c_str(), client), std::nullopt);
  // A directory can be opened for reading, but reading from it fails, so this is a different
  // failure from the missing path.
  EXPECT_EQ(detail::find_in_table_file(folder.path().c_str(), client), std::nullopt);
  const std::filesystem::path fifo = folder.path() / "fifo";
  // An ordinary open of a FIFO for reading waits for a writer, and there is none. The lookups have
  // to come back with nothing and not hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(detail::find_in_table_file(fifo.c_str(), client), std::nullopt);
  EXPECT_EQ(detail::listener_in_table_file(fifo.c_str(), 0x8BFD), std::nullopt);

  const std::filesystem::path path = folder.path() / "tcp";
  // A line longer than a piece.
  testing::write_file(path,
                      std::string(detail::kTablePieceBytes + 1, ' ') + "\n" + std::string(kClient));
  // The line asked for is present and well formed after the long one, but a line that does not fit
  // in a piece ends the whole lookup.
  EXPECT_EQ(detail::find_in_table_file(path.c_str(), client), std::nullopt);
  // A table longer than the bound, the wanted line past it.
  testing::write_file(path, table_ending_with(kClient, detail::kTableMaxBytes));
  // The tail starts at or past the bound, so finding it would mean that more was read than
  // allowed.
  EXPECT_EQ(detail::find_in_table_file(path.c_str(), client), std::nullopt);
}

// --- Netlink replies ---

using Bytes = std::vector<std::byte>;

// Appends the object's raw bytes, so T must be trivially copyable. They are copied with memcpy
// because the end of the buffer need not be aligned for T.
template <typename T>
void append(Bytes& bytes, const T& value) {
  const std::size_t used = bytes.size();
  bytes.resize(used + sizeof value);
  std::memcpy(bytes.data() + used, &value, sizeof value);
}

// One netlink message around `payload`; `length` overrides the length field, for lies.
Bytes message(std::uint16_t type, const Bytes& payload, std::optional<std::uint32_t> length = {}) {
  nlmsghdr header{};
  // NLMSG_LENGTH adds the 16 bytes of the header to the payload and leaves out the padding added
  // below. A given length changes this field only; the bytes that follow stay the same.
  header.nlmsg_len = length.value_or(static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size())));
  header.nlmsg_type = type;
  Bytes bytes;
  append(bytes, header);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // Netlink messages start at multiples of 4 bytes. Without the padding, a message joined after
  // this one would not be where a reader looks for it.
  bytes.resize(NLMSG_ALIGN(bytes.size()));
  return bytes;
}

// The parts of a diagnostics message the tests vary, with addresses and ports in host order;
// diag_payload converts them. The defaults describe an established IPv4 connection.
struct Diag {
  std::uint8_t family = AF_INET;
  std::uint8_t state = 1;
  Endpoint local;
  Endpoint remote;
  std::uint32_t uid = 0;
  std::uint32_t inode = 0;
  bool ipv6_mapped = false;  // IPv4 addresses as ::ffff:a.b.c.d
};

Bytes diag_payload(const Diag& d) {
  inet_diag_msg diag{};
  diag.idiag_family = d.family;
  diag.idiag_state = d.state;
  diag.id.idiag_sport = htons(d.local.port);
  diag.id.idiag_dport = htons(d.remote.port);
  // The message has four 32-bit words for each address. A plain IPv4 address takes the first; a
  // mapped one takes the last, with 0xffff in the word before it and zeros in the first two.
  const int slot = d.ipv6_mapped ? 3 : 0;
  diag.id.idiag_src[slot] = htonl(d.local.address);
  diag.id.idiag_dst[slot] = htonl(d.remote.address);
  if (d.ipv6_mapped) {
    diag.id.idiag_src[2] = htonl(0xffff);
    diag.id.idiag_dst[2] = htonl(0xffff);
  }
  // User and inode stay in host order, unlike the ports and addresses.
  diag.idiag_uid = d.uid;
  diag.idiag_inode = d.inode;
  Bytes bytes;
  append(bytes, diag);
  return bytes;
}

Bytes diag_message(const Diag& d) {
  return message(SOCK_DIAG_BY_FAMILY, diag_payload(d));
}

Bytes error_message(int code) {
  nlmsgerr error{};
  // The kernel reports an error as a negative errno value, so ENOENT travels as -ENOENT. A code of
  // 0 is an acknowledgement.
  error.error = -code;
  Bytes payload;
  append(payload, error);
  return message(NLMSG_ERROR, payload);
}

Bytes done_message() {
  // The end of a dump carries an int as its payload, here 0.
  return message(NLMSG_DONE, Bytes(sizeof(int)));
}

// Puts messages one after another as in a single received buffer; each part must already be padded
// to its alignment.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const ConnectionId kAsked{{kLoopback, 8754}, {kLoopback, 40000}};
// The full answer to kAsked. The failing cases start from it and change one thing, so the changed
// field is the reason for the refusal.
const Diag kRight{AF_INET, 1, kAsked.local, kAsked.remote, 65534, 4321};

// Takes its Diag by value, so the shared kRight stays as it is from case to case.
Diag changed(Diag d, void (*change)(Diag&)) {
  change(d);
  return d;
}

Diag listener_on(std::uint32_t address, std::uint16_t port, std::uint32_t inode) {
  // State 10 is listen, the table's 0A; a listener has no peer, so its remote end is all zeros.
  return Diag{AF_INET, 10, {address, port}, {0, 0}, 0, inode};
}

TEST(ParseDiagReply, TableOfCases) {
  using Kind = detail::ExactAnswer::Kind;
  const Bytes right = diag_message(kRight);
  Bytes with_attributes = diag_payload(kRight);
  // Real messages can have attributes after the fixed part. The extra bytes here are not valid
  // ones, so the reader must stop at the end of the structure and not try to interpret them.
  with_attributes.resize(with_attributes.size() + 8, std::byte{0x5a});
  // One byte in front shifts the message to an odd address, where reading the header through a
  // cast pointer would be misaligned.
  Bytes misaligned(1);
  misaligned.insert(misaligned.end(), right.begin(), right.end());
  const SocketEntry found{65534, 4321, 1};
  struct Case {
    const char* name;
    Bytes reply;
    std::size_t skip;  // bytes of the buffer before the reply
    Kind kind;
  };
  // Absent is kept for two definite replies: ENOENT, and a listener on the local port asked for,
  // sent in place of the connection. Any other mismatch is a failure, even a well-formed message
  // about another socket, because it does not show that the connection is missing. The first
  // message that is not a no-op decides, so a right one after a wrong one does not help.
  const Case cases[] = {
      {"the message asked for", right, 0, Kind::found},
      {"followed by attributes", message(SOCK_DIAG_BY_FAMILY, with_attributes), 0, Kind::found},
      {"at an odd address", misaligned, 1, Kind::found},
      {"after a no-op message", joined({message(NLMSG_NOOP, {}), right}), 0, Kind::found},
      {"IPv4-mapped addresses of an IPv6 socket",
       diag_message(changed(kRight,
                            [](Diag& d) {
                              d.family = AF_INET6;
                              d.ipv6_mapped = true;
                            })),
       0, Kind::found},
      {"IPv6 socket with the IPv4 address unmapped",
       diag_message(changed(kRight, [](Diag& d) { d.family = AF_INET6; })), 0, Kind::failed},
      {"other family", diag_message(changed(kRight, [](Diag& d) { d.family = AF_UNIX; })), 0,
       Kind::failed},
      {"other local port", diag_message(changed(kRight, [](Diag& d) { d.local.port = 8755; })), 0,
       Kind::failed},
      {"other remote port", diag_message(changed(kRight, [](Diag& d) { d.remote.port = 40001; })),
       0, Kind::failed},
      {"other local address",
       diag_message(changed(kRight, [](Diag& d) { d.local.address = kLoopback + 1; })), 0,
       Kind::failed},
      {"other remote address", diag_message(changed(kRight, [](Diag& d) { d.remote.address = 0; })),
       0, Kind::failed},
      {"the two ends swapped",
       diag_message(changed(kRight, [](Diag& d) { std::swap(d.local, d.remote); })), 0,
       Kind::failed},
      {"another socket's message before the right one",
       joined({diag_message(changed(kRight, [](Diag& d) { d.local.port = 1; })), right}), 0,
       Kind::failed},
      {"no such socket", error_message(ENOENT), 0, Kind::absent},
      {"no such connection: the listener on the local port instead",
       diag_message(listener_on(INADDR_ANY, kAsked.local.port, 9)), 0, Kind::absent},
      {"a listener on another port", diag_message(listener_on(kLoopback, kAsked.local.port + 1, 9)),
       0, Kind::failed},
      {"refused", error_message(EPERM), 0, Kind::failed},
      {"acknowledgement without a message", error_message(0), 0, Kind::failed},
      {"error too short to hold its code", message(NLMSG_ERROR, Bytes(2)), 0, Kind::failed},
      {"done", done_message(), 0, Kind::failed},
      {"empty", {}, 0, Kind::failed},
      {"length past the end", message(SOCK_DIAG_BY_FAMILY, diag_payload(kRight), 1000), 0,
       Kind::failed},
      {"length shorter than a header", message(SOCK_DIAG_BY_FAMILY, diag_payload(kRight), 8), 0,
       Kind::failed},
      {"length shorter than the diagnostics message",
       message(SOCK_DIAG_BY_FAMILY, diag_payload(kRight), NLMSG_LENGTH(20)), 0, Kind::failed},
      {"length of 0", message(SOCK_DIAG_BY_FAMILY, diag_payload(kRight), 0), 0, Kind::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const std::byte> reply = std::span(c.reply).subspan(c.skip);
    // The detailed reading tells absent from failed; the parser checked next turns both into an
    // empty optional.
    EXPECT_EQ(detail::read_exact_answer(reply, kAsked).kind, c.kind);
    EXPECT_EQ(parse_diag_reply(reply, kAsked),
              c.kind == Kind::found ? std::optional(found) : std::nullopt);
  }
}

TEST(ParseDiagReply, EveryTruncationIsNothing) {
  const Bytes right = diag_message(kRight);
  // The header states the full 88 bytes, 16 of header and 72 of diagnostics, so each shorter view
  // must be refused, down to the empty one and up to 87 bytes.
  for (std::size_t size = 0; size < right.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(parse_diag_reply(std::span(right).first(size), kAsked), std::nullopt);
  }
}

TEST(ParseDiagListener, TableOfCases) {
  // Each message has an inode of its own, 11 to 16, so the result shows which one was picked.
  const Bytes other_port = diag_message(listener_on(kLoopback, 8755, 11));
  const Bytes connection = diag_message(Diag{AF_INET, 1, at(8754), at(40000), 0, 12});
  const Bytes elsewhere = diag_message(listener_on(0x0A000001, 8754, 13));
  const Bytes loopback = diag_message(listener_on(kLoopback, 8754, 14));
  const Bytes any = diag_message(listener_on(INADDR_ANY, 8754, 15));
  // On the right port with an all-zero address, so nothing but its family keeps it from counting
  // as a listener on every IPv4 address.
  const Bytes ipv6 =
      diag_message(changed(listener_on(0, 8754, 16), [](Diag& d) { d.family = AF_INET6; }));
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<std::uint64_t> inode;
    // A dump may arrive in several buffers. With neither done nor failed set, as for the empty
    // buffer, the end has not been seen yet and more can follow.
    bool done;
    bool failed;
  };
  const Case cases[] = {
      {"127.0.0.1 after others",
       joined({other_port, connection, elsewhere, loopback, done_message()}), 14, true, false},
      {"0.0.0.0", joined({other_port, any, done_message()}), 15, true, false},
      {"the first of two", joined({any, loopback}), 15, false, false},
      {"none on the port", joined({other_port, connection, elsewhere, ipv6, done_message()}),
       std::nullopt, true, false},
      {"a part that does not end the dump", joined({other_port}), std::nullopt, false, false},
      {"done before the listener", joined({done_message(), loopback}), std::nullopt, true, false},
      {"error", error_message(EPERM), std::nullopt, false, true},
      {"short diagnostics message",
       message(SOCK_DIAG_BY_FAMILY, diag_payload(listener_on(kLoopback, 8754, 14)),
               NLMSG_LENGTH(40)),
       std::nullopt, false, true},
      {"length past the end", joined({other_port, message(NLMSG_DONE, {}, 4096)}), std::nullopt,
       false, true},
      {"cut in a header", joined({other_port, Bytes(6)}), std::nullopt, false, true},
      {"empty", {}, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const detail::DumpPart part = detail::read_listener_dump(c.reply, 8754);
    EXPECT_EQ(part.inode, c.inode);
    EXPECT_EQ(part.done, c.done);
    EXPECT_EQ(part.failed, c.failed);
    // The short form gives the inode alone, so a failed part and one without a listener look the
    // same there.
    EXPECT_EQ(parse_diag_listener(c.reply, 8754), c.inode);
  }
}

}  // namespace
}  // namespace brisel::probe
