// The socket walk and its phrases over a fixture process folder and socket tables, and over this
// machine's own sockets where the test runs as the superuser.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Network/SocketEnumeration.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace socket_inspectors_test {

using namespace MacintoshPlatform;

// Tests the walk that joins socket tables, keyed by inode, to the socket links in the process
// folders. Most cases build both halves in a temporary root and compare the text of an evaluated
// question; others call the parsers directly, and the live ones use sockets of this process. Two
// replaceable hooks, the user id source and the read function, let a test act as another user,
// interrupt reads or supply a kernel reply. Both are shared by the whole process, so a test that
// sets one has to put the earlier one back.
uid_t Superuser() { return 0; }
uid_t Nobody() { return 65534; }

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table line: addresses as the kernel prints them, the state in hex and the inode.
std::string Line(std::string const& local, std::string const& remote, std::string const& state, int inode) {
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000     0        0 " + std::to_string(inode) + " 1 0000000000000000\n";
}

// Turns a failed evaluation into text, so that a test can compare an error like an ordinary
// answer. Handlers are tried in order, so an InspectorDefinedError answers with its own message,
// while other DebuggableExceptions give their uwhat() text. Other exception types pass through and
// fail the test.
std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (InspectorDefinedError const& e) {
    return "E: " + MakeString(e.Message());
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

// A read that a signal interrupts every other time, before it takes anything; the first is
// interrupted.
std::atomic<int> s_reads{0};
// Lets a test prove that interruptions really took place, and that it did not pass merely because
// the hook was never called.
std::atomic<int> s_interruptions{0};
// The count is shared by all descriptors, not kept for each one. Calls 0, 2, 4 and so on fail and
// the ones between are real reads, so a caller that tries again at once succeeds on its second
// call.
ssize_t InterruptedEveryOtherTime(int fd, void* buffer, std::size_t size) {
  if (s_reads++ % 2 == 0) {
    ++s_interruptions;
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buffer, size);
}

// Installs the interrupted read for as long as it lives.
class InterruptedReads {
 public:
  // SetReadFunction hands back the function it replaces, which the destructor needs. The counters
  // start again at zero, so that the first read under each new object is the interrupted one.
  InterruptedReads() : m_previous(SetReadFunction(&InterruptedEveryOtherTime)) {
    s_reads = 0;
    s_interruptions = 0;
  }
  ~InterruptedReads() { SetReadFunction(m_previous); }
  // A copy would put the earlier function back when it was destroyed, while the first object was
  // still meant to be in force.
  InterruptedReads(InterruptedReads const&) = delete;
  InterruptedReads& operator=(InterruptedReads const&) = delete;

 private:
  ReadFunction m_previous;
};

// Gives each test its own root with four tables that hold just the header, and makes the walk
// believe it runs as the superuser. A test then adds table lines with Append, links with
// Descriptor and, where the holder must be found, process files with Process.
class SocketRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-sockets-XXXXXX");
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    SystemRoot::Reset(m_root);
    // Without this, the walk would refuse to answer when the tests run as an ordinary user.
    m_previous = SetUserIdSource(&Superuser);
    Write("proc/net/tcp", kHeader);
    Write("proc/net/tcp6", kHeader);
    Write("proc/net/udp", kHeader);
    Write("proc/net/udp6", kHeader);
  }
  void TearDown() override {
    SetUserIdSource(m_previous);
    SystemRoot::Reset("");
    std::error_code ignored;
    // The error_code form does not throw when a file cannot be removed, so cleaning up cannot fail
    // a test.
    std::filesystem::remove_all(m_root, ignored);
  }

  // Replaces the whole file. A test that rewrites a table must therefore supply kHeader again,
  // because the first line of a table is skipped.
  void Write(std::string const& name, std::string const& text) const {
    std::filesystem::path const path = m_root + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // Does not create folders, so it suits the tables that SetUp has already written.
  void Append(std::string const& name, std::string const& text) const {
    std::ofstream(m_root + "/" + name, std::ios::binary | std::ios::app) << text;
  }
  // A descriptor as the kernel shows it: a link whose target names no file.
  void Descriptor(int pid, int fd, std::string const& target) const {
    std::filesystem::create_directories(m_root + "/proc/" + std::to_string(pid) + "/fd");
    // The link may dangle, as the target is only text to be read back. Creating it throws if the
    // link is already there, so a pid and descriptor pair can be used once in a test.
    std::filesystem::create_symlink(target, m_root + "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
  }
  // Descriptor alone creates just the fd folder. These two files are what make the pid a running
  // process for the phrases that ask for its pid or name.
  void Process(int pid, std::string const& comm) const {
    std::string const folder = "proc/" + std::to_string(pid) + "/";
    Write(folder + "stat", std::to_string(pid) + " (" + comm + ") S 1 100 100 0 -1 4194560 0 0 0 0 5 3 0 0 20 0 1 0 1000 1000000 100\n");
    Write(folder + "status", "Name:\t" + comm + "\nTgid:\t" + std::to_string(pid) + "\nPid:\t" + std::to_string(pid) + "\n");
  }

  std::string m_root;
  UserIdSource m_previous = nullptr;
};

// The codes follow their own numbering, in the order of the phrases from "closed" (1) to "time
// wait" (11): the kernel's 0x0A, listening, becomes 2. No kernel state here gives 12, and values
// without a counterpart become 13, among them 0, 0x0C and the largest 32-bit number.
TEST(SocketStateTest, KernelStatesBecomeCodes) {
  struct Case {
    std::uint32_t kernel;
    std::uint32_t code;
  } const cases[] = {{0x01, 5}, {0x02, 3},  {0x03, 4}, {0x04, 6},  {0x05, 7},  {0x06, 11}, {0x07, 1},
                     {0x08, 8}, {0x09, 10}, {0x0A, 2}, {0x0B, 9},  {0x00, 13}, {0x0C, 13}, {0xFFFFFFFF, 13}};
  for (Case const& c : cases) EXPECT_EQ(TranslateState(c.kernel), c.code) << c.kernel;
}

// Addresses are stored as little-endian 32-bit words, so an IPv6 address is turned round word by
// word, not as a whole: FFFF0000 gives the bytes 0, 0, FF, FF and 0100007F gives 127, 0, 0, 1.
// Ports are plain hex and are not swapped: 0016 is 22. The second call adds to the same table
// rather than replacing it.
TEST(SocketTableTest, ReadsAddressesPortsAndStates) {
  SocketTable table;
  AddTableText(std::string(kHeader) + Line("0000000000000000FFFF00000100007F:0016", "00000000000000000000000000000000:0000", "0A", 7),
               true, kProtocolTCP, table);
  AddTableText(std::string(kHeader) + Line("0100007F:0FA0", "0201A8C0:01BB", "01", 8), false, kProtocolTCP, table);
  ASSERT_EQ(table.size(), 2u);

  TableSocket const& mapped = table.at(7);
  EXPECT_TRUE(mapped.local.address.IsIPv6());
  // A mapped address from the IPv6 table stays IPv6 and keeps its FF FF marker.
  IPAddressUnified::Bytes const expectedMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  EXPECT_EQ(mapped.local.address.AddressBytes(), expectedMapped);
  EXPECT_EQ(mapped.local.port, 22);
  EXPECT_EQ(mapped.kernelState, 0x0Au);

  TableSocket const& plain = table.at(8);
  EXPECT_TRUE(plain.local.address.IsIPv4());
  // An IPv4 address sits in the last four of the 16 bytes with zeros ahead of it. It has no FF FF
  // marker, which keeps it distinct from the mapped form above.
  IPAddressUnified::Bytes const expectedPlain{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1};
  EXPECT_EQ(plain.local.address.AddressBytes(), expectedPlain);
  EXPECT_EQ(plain.local.port, 4000);
  EXPECT_EQ(plain.remote.address, IPAddressUnified::IPv4(192, 168, 1, 2));
  EXPECT_EQ(plain.remote.port, 443);
  EXPECT_EQ(plain.protocol, kProtocolTCP);
}

TEST(SocketTableTest, SkipsWhatIsNotAWholeSocketLine) {
  std::string const good = Line("0100007F:0FA0", "00000000:0000", "0A", 9);
  // The fields are well formed and name inode 10, so the length of the line is the one reason to
  // refuse it.
  std::string const overlong = "   0: 0100007F:0FA1 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 10 " +
                               std::string(kLongestTableLine, 'x') + "\n";
  std::string const lines[] = {
      overlong,
      Line("0100007F:0FA0", "00000000:0000", "0A", 0),         // no holder
      Line("0100007F:FA0", "00000000:0000", "0A", 11),          // short port
      Line("0100007G:0FA0", "00000000:0000", "0A", 12),         // not hex
      Line("0100007F0FA0", "00000000:0000", "0A", 13),          // no colon
      Line("0000000000000000FFFF00000100007F:0016", "00000000:0000", "0A", 14),  // IPv6 in an IPv4 table
      "   0: 0100007F:0FA0 00000000:0000 0A\n",                 // cut short
      Line("0100007F:0FA0", "00000000:0000", "0A", 9).substr(0, 60),  // no inode field
  };
  SocketTable table;
  std::string text = kHeader + good;  // the header line is no socket even when it parses
  for (std::string const& line : lines) text += line;
  // A valid line with inode 15 stands where the header belongs and must be skipped for its
  // position alone. The real header then comes second and has to be rejected because it does not
  // parse. Only inode 9 is left.
  AddTableText(Line("0100007F:0FA0", "00000000:0000", "0A", 15) + text, false, kProtocolTCP, table);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.count(9), 1u);
}

// Zero stands for "no socket", and table lines with inode 0 are skipped as well, so such a link
// can never match an entry. The whole text must fit the pattern: a missing bracket, a stray letter
// or a path in front gives 0, and so does a number too large for 64 bits.
TEST(SocketTableTest, FindsTheInodeOfSocketLinksOnly) {
  struct Case {
    char const* link;
    std::uint64_t inode;
  } const cases[] = {{"socket:[1001]", 1001}, {"socket:[7]", 7}, {"socket:[0]", 0},         {"socket:[]", 0},
                     {"socket:[12a]", 0},     {"socket:[1001", 0},        {"pipe:[1001]", 0},
                     {"/tmp/socket:[1]", 0},  {"socket:[99999999999999999999]", 0}, {"", 0}};
  for (Case const& c : cases) EXPECT_EQ(SocketInodeOfLink(c.link), c.inode) << c.link;
}

TEST_F(SocketRootTest, JoinsTheTablesToTheDescriptorsInOrder) {
  Append("proc/net/tcp", Line("0100007F:0FA0", "00000000:0000", "0A", 1001));
  Append("proc/net/tcp", Line("0100007F:0FA1", "0100007F:0FA0", "01", 1002));
  Append("proc/net/udp", Line("0100007F:1388", "0100007F:0035", "01", 1003));
  Append("proc/net/tcp6", Line("0000000000000000FFFF00000100007F:0016", "0000000000000000FFFF00000200007F:D431", "08", 1004));
  Descriptor(42, 3, "socket:[1001]");
  // Descriptor 10 is made before 4, yet its socket is expected after it: descriptors are ordered
  // as numbers, not by creation or as text.
  Descriptor(42, 10, "socket:[1003]");
  Descriptor(42, 4, "socket:[1002]");
  // The same number as a socket in the table, but on a pipe. Matching by number alone would list
  // port 4001 twice.
  Descriptor(42, 5, "pipe:[1002]");
  Descriptor(42, 6, "socket:[5555]");  // a Unix socket: in no table
  Descriptor(42, 7, "/dev/null");
  Descriptor(7, 3, "socket:[1004]");
  Descriptor(100, 0, "socket:[1001]");  // held by two processes
  std::filesystem::create_directories(m_root + "/proc/43");  // ended before its descriptors were read
  // A folder whose name is no number is not taken for a process.
  std::filesystem::create_directories(m_root + "/proc/self-like/fd");
  Descriptor(44, 1, std::string(200, 'a'));

  EXPECT_EQ(Evaluate("(local port of it, tcp of it, udp of it, exists remote address of it, exists remote port of it) "
                     "of sockets of network"),
            "22, True, False, True, True|4000, True, False, False, False|4001, True, False, True, True|"
            "5000, False, True, False, False|4000, True, False, False, False");
  EXPECT_EQ(Evaluate("(local address of it as string, remote address of it as string, remote port of it) of sockets "
                     "whose (exists remote port of it) of network"),
            "0:0:0:0:0:ffff:7f00:1, 0:0:0:0:0:ffff:7f00:2, 54321|127.0.0.1, 127.0.0.1, 4000");
  EXPECT_EQ(Evaluate("(tcp state of it as string, close wait of tcp state of it) of sockets whose (local port of it = 22) "
                     "of network"),
            "CLOSE_WAIT, True");
  // Five sockets give four states: the UDP socket has none, even though its table line has a state
  // column.
  EXPECT_EQ(Evaluate("number of tcp states of sockets of network"), "4");
  EXPECT_EQ(Evaluate("number of rtts of sockets of network"), "0");
}

TEST_F(SocketRootTest, NamesEveryTcpStateAndNoneForUnknownOnes) {
  struct Case {
    char const* kernel;
    char const* answer;
  } const cases[] = {
      {"01", "ESTABLISHED, True, False"}, {"02", "SYN_SENT, False, False"},   {"03", "SYN_RECEIVED, False, False"},
      {"04", "FIN_WAIT1, False, False"},  {"05", "FIN_WAIT2, False, False"},  {"06", "TIME_WAIT, False, False"},
      {"07", "CLOSED, False, False"},     {"08", "CLOSE_WAIT, False, False"}, {"09", "LAST_ACK, False, False"},
      {"0A", "LISTENING, False, True"},   {"0B", "CLOSING, False, False"},    {"0C", ""},
      {"00", ""},
  };
  Descriptor(42, 3, "socket:[2000]");
  for (Case const& c : cases) {
    Write("proc/net/tcp", kHeader + Line("0100007F:0FA0", "0100007F:0FA1", c.kernel, 2000));
    // The plural "tcp states" matters for 0C and 00: an unknown state drops out and leaves an
    // empty answer, not an error.
    EXPECT_EQ(Evaluate("(it as string, established of it, listening of it) of tcp states of sockets of network"),
              c.answer)
        << c.kernel;
  }
}

TEST_F(SocketRootTest, TellsEachStatePhraseFromTheOthers) {
  char const* const phrases[] = {"closed",  "listening", "syn sent",  "syn received", "established", "fin wait one",
                                 "fin wait two", "close wait", "closing", "last ack", "time wait", "delete tcb"};
  // Each entry is the kernel state for the phrase at the same position above, so the two lists
  // must be kept in step. "delete tcb" comes last because no kernel state matches it; it is
  // expected to be False in each round.
  char const* const kernel[] = {"07", "0A", "02", "03", "01", "04", "05", "08", "0B", "09", "06"};
  Descriptor(42, 3, "socket:[2000]");
  // Each round asks all twelve phrases about one state and expects True at that state's position
  // alone. For "07" the answer starts "True, False, False", so two phrases wired to the same state
  // would show up.
  for (std::size_t state = 0; state < std::size(kernel); ++state) {
    Write("proc/net/tcp", kHeader + Line("0100007F:0FA0", "0100007F:0FA1", kernel[state], 2000));
    std::string expected;
    std::string question = "(";
    for (std::size_t phrase = 0; phrase < std::size(phrases); ++phrase) {
      question += std::string(phrase ? ", " : "") + phrases[phrase] + " of it";
      expected += std::string(phrase ? ", " : "") + (phrase == state ? "True" : "False");
    }
    EXPECT_EQ(Evaluate(question + ") of tcp states of sockets of network"), expected) << kernel[state];
  }
}

TEST_F(SocketRootTest, RefusesAnyoneButTheSuperuser) {
  Append("proc/net/tcp", Line("0100007F:0FA0", "00000000:0000", "0A", 1001));
  Descriptor(42, 3, "socket:[1001]");
  SetUserIdSource(&Nobody);
  EXPECT_EQ(Evaluate("number of sockets of network"), "E: inspector has insufficient privileges");
  // Asking again with the same files shows that the refusal came from the user id and not from the
  // fixture.
  SetUserIdSource(&Superuser);
  EXPECT_EQ(Evaluate("number of sockets of network"), "1");
}

// A signal that interrupts a read of a table is no end of the table.
TEST_F(SocketRootTest, RetriesTableReadsThatASignalInterrupts) {
  Append("proc/net/tcp", Line("0100007F:0FA0", "00000000:0000", "0A", 1001));
  // The second socket is in a different table, so the answer also shows that reading went on to
  // the other files after an interruption.
  Append("proc/net/udp6", Line("0000000000000000FFFF00000100007F:1388", "00000000000000000000000000000000:0000",
                               "07", 1002));
  Descriptor(42, 3, "socket:[1001]");
  Descriptor(42, 4, "socket:[1002]");
  InterruptedReads const interrupted;
  EXPECT_EQ(Evaluate("(local port of it, tcp of it) of sockets of network"), "4000, True|5000, False");
  // With retries, each read that completes follows one interrupted call, so reading four tables
  // means at least four interruptions.
  EXPECT_GE(s_interruptions.load(), 4);
}

TEST_F(SocketRootTest, FindsTheHoldingProcessWhileItRuns) {
  Append("proc/net/tcp", Line("0100007F:0FA0", "00000000:0000", "0A", 1001));
  Append("proc/net/udp", Line("0100007F:1388", "00000000:0000", "07", 1002));
  Descriptor(42, 3, "socket:[1001]");
  Descriptor(43, 3, "socket:[1002]");
  // The same inode as in process 42. Each holder gives a socket of its own with its own process,
  // and pid 1 comes first although its link was made last.
  Descriptor(1, 9, "socket:[1001]");
  Process(42, "server");
  Process(1, "init");
  EXPECT_EQ(Evaluate("(local port of it, pid of process of it, name of process of it) of sockets whose (exists "
                     "process of it) of network"),
            "4000, 1, init|4000, 42, server");
  // Process 43 has gone (its folder holds no process), yet its socket still answers.
  EXPECT_EQ(Evaluate("(local port of it, exists process of it) of sockets whose (udp of it) of network"),
            "5000, False");
}

// The real tables: a listener of this process, found both by dump and in the text tables.
TEST(LiveSocketTest, FindsOwnListenerWithItsOwner) {
  // The evaluated question walks the descriptors of the whole machine, which the inspector refuses
  // to do for other users.
  if (::getuid() != 0) GTEST_SKIP() << "other processes' descriptors are readable only by the superuser";
  int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the kernel picks a free one and the test cannot collide with
  // another listener. The getsockname call below has to come after this to learn the number.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string const port = std::to_string(ntohs(address.sin_port));

  SocketTable dumped;
  // The kernel may not support the dump. The text tables are checked in either case, and the dump
  // is compared with them only if it answered.
  bool const dumpAnswered = ReadDiagnosticTables(dumped);
  SocketTable const text = ReadTextTables();
  bool inText = false;
  for (auto const& [inode, socket] : text) {
    // The port alone would not do, since a UDP socket may use the same number at the same time.
    if (socket.local.port != ntohs(address.sin_port) || socket.protocol != kProtocolTCP) continue;
    inText = true;
    EXPECT_EQ(socket.kernelState, 0x0Au);
    EXPECT_EQ(socket.local.address, IPAddressUnified::IPv4(127, 0, 0, 1));
    if (dumpAnswered) {
      // Both sources use the inode as their key, so an entry from one can be looked up directly in
      // the other.
      ASSERT_EQ(dumped.count(inode), 1u);
      EXPECT_EQ(dumped.at(inode).local.address, socket.local.address);
      EXPECT_EQ(dumped.at(inode).local.port, socket.local.port);
      EXPECT_EQ(dumped.at(inode).kernelState, socket.kernelState);
    }
  }
  EXPECT_TRUE(inText);

  // The listener must still be open here, because its process is found through the descriptor
  // link.
  EXPECT_EQ(Evaluate("(pid of process of it, tcp state of it as string, local address of it as string) of sockets "
                     "whose (local port of it = " + port + ") of network"),
            std::to_string(::getpid()) + ", LISTENING, 127.0.0.1");
  ::close(listener);
}

// A signal that interrupts a receive of the kernel's dump is no end of the dump.
TEST(LiveSocketTest, TheDumpRetriesInterruptedReceives) {
  SocketTable plain;
  // A first dump without interruptions settles whether the kernel supports it. A failure later on
  // can then be put down to the interrupted receives.
  if (!ReadDiagnosticTables(plain)) GTEST_SKIP() << "this kernel answers no socket-diagnostics dump";
  int const listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  struct stat status {};
  // For a socket, st_ino is the number shown in its "socket:[n]" link and the key of the table, so
  // the listener is found without knowing its port.
  ASSERT_EQ(::fstat(listener, &status), 0);

  SocketTable table;
  {
    InterruptedReads const interrupted;
    EXPECT_TRUE(ReadDiagnosticTables(table));
    EXPECT_GE(s_interruptions.load(), 4);  // at least once in each of the four dumps
  }
  ASSERT_EQ(table.count(status.st_ino), 1u);
  EXPECT_EQ(table.at(status.st_ino).kernelState, 0x0Au);
  EXPECT_TRUE(table.at(status.st_ino).local.address.IsIPv6());
  ::close(listener);
}

// The kernel's answer to every dump, as a test writes it.
std::vector<char> s_reply;
// Each call starts again at the front of s_reply, so the four dumps get the same bytes. The reply
// never runs dry with a zero-length read, which means that NLMSG_DONE or a refused message has to
// end a dump.
ssize_t ReplyRead(int, void* buffer, std::size_t size) {
  std::size_t const length = std::min(size, s_reply.size());
  std::memcpy(buffer, s_reply.data(), length);
  return static_cast<ssize_t>(length);
}

// One message of the dump: its header with the stated length, then as many payload bytes.
void AddMessage(std::uint16_t type, std::uint32_t statedLength, void const* payload, std::size_t payloadLength) {
  nlmsghdr header{};
  header.nlmsg_len = statedLength;
  header.nlmsg_type = type;
  std::size_t const start = s_reply.size();
  s_reply.resize(start + NLMSG_ALIGN(NLMSG_HDRLEN + payloadLength));
  std::memcpy(s_reply.data() + start, &header, sizeof header);
  std::memcpy(s_reply.data() + start + NLMSG_HDRLEN, payload, payloadLength);
}

// The dump's messages are read only as far as their stated lengths and the bytes received allow.
TEST(SocketDumpTest, ReadsMessagesOnlyWithinTheBytesReceived) {
  SocketTable plain;
  if (!ReadDiagnosticTables(plain)) GTEST_SKIP() << "this kernel answers no socket-diagnostics dump";
  inet_diag_msg diag{};
  diag.idiag_family = AF_INET;
  diag.idiag_state = 1;
  diag.idiag_inode = 777;
  // Ports and addresses travel in network byte order, hence the conversions, while the state and
  // the inode are plain host values.
  diag.id.idiag_sport = htons(4000);
  diag.id.idiag_dport = htons(4001);
  diag.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  diag.id.idiag_dst[0] = htonl(0x7F000002);
  int const done = 0;
  std::uint32_t const whole = NLMSG_LENGTH(sizeof diag);
  struct Case {
    char const* name;
    std::uint32_t stated;
    std::size_t sent;
    bool answered;
  } const cases[] = {
      {"whole", whole, sizeof diag, true},
      {"longer than received", whole + 64, sizeof diag, false},
      {"too short for a socket", NLMSG_LENGTH(8), 8, false},
      {"shorter than its header", NLMSG_HDRLEN - 1, 0, false},
  };
  for (Case const& c : cases) {
    s_reply.clear();
    AddMessage(SOCK_DIAG_BY_FAMILY, c.stated, &diag, c.sent);
    AddMessage(NLMSG_DONE, NLMSG_LENGTH(sizeof done), &done, sizeof done);
    ReadFunction const previous = SetReadFunction(&ReplyRead);
    SocketTable table;
    bool const answered = ReadDiagnosticTables(table);
    // The earlier function is put back before the checks, because a failing ASSERT leaves the test
    // at once and would keep the fake reply in place for later tests.
    SetReadFunction(previous);
    EXPECT_EQ(answered, c.answered) << c.name;
    // For a refused dump only the return value is checked, not what the table holds.
    if (!c.answered) continue;
    ASSERT_EQ(table.size(), 1u) << c.name;  // the other family's dumps take nothing of it
    TableSocket const& socket = table.at(777);
    EXPECT_EQ(socket.local.address, IPAddressUnified::IPv4(127, 0, 0, 1));
    EXPECT_EQ(socket.local.port, 4000);
    EXPECT_EQ(socket.remote.address, IPAddressUnified::IPv4(127, 0, 0, 2));
    EXPECT_EQ(socket.remote.port, 4001);
    // The UDP dump for IPv4 receives the same message with the same inode, and the entry must
    // still say TCP.
    EXPECT_EQ(socket.protocol, kProtocolTCP);
    EXPECT_EQ(socket.kernelState, 1u);
  }
}

}  // namespace socket_inspectors_test
