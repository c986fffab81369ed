/*
 * Checks how a DNS reply becomes a list of hosts to choose from, and how such a list is edited
 * afterwards. ReplyBuilder writes replies record by record, ResolverDouble stands in for name
 * resolution and logs its questions, and the fixture's List() runs the conversion with both. Later
 * tests feed in replies made by MakeDNSReplyFromServiceURLs(), so writer and reader are checked
 * against each other, including with random lists and altered bytes. The last tests work on lists
 * directly, removing addresses and setting hop distances by subnet.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "Network/Address/IPAddressText.h"
#include "Network/DNS/DNSName.h"
#include "Network/DNS/DNSReplyFromServiceURLs.h"
#include "Network/HostSelection/HostList.h"
#include "Network/URL/URLInfo.h"
#include "Strings/LocalEncoding.h"
#include "tests/Shared/Portable/Network/DNS/DNSTestSupport.h"

namespace host_list_test {

namespace {

using dnstest::W;

IPAddressUnified A(std::string const& text) { return TextToIPAddress(ConstData(std::string_view(text))); }
using dnstest::Str;
std::string Str(UStringRef<UTF8> const& text) { return Str(ConstData(text)); }
std::string Text(IPAddressUnified const& address) {
  return MakeString(IPAddressToText(address, false, Compressed, 0, true));
}

// A fixed time in microseconds, so that expiry times can be compared exactly.
Instant const kNow(1'800'000'000'000'000);

// A reply written record by record.
class ReplyBuilder {
 public:
  // Adds one record behind those already written and returns the builder for chaining. The owner
  // is first written out as an absolute name in scratch, where 300 bytes are enough because a DNS
  // name has at most 255.
  ReplyBuilder& Record(std::string const& owner, std::uint16_t type, std::uint32_t ttl, ConstData data,
                       std::uint16_t recordClass = 1) {
    unsigned char scratch[300];
    ConstData const name(scratch, WriteAbsoluteDNSName(Data(scratch, 300), ConstData(owner)).begin());
    // m_rest is always the unwritten tail of the message; the write returns the new tail.
    m_rest = WriteDNSRecord(m_rest, DNSName(DNSCompressedName(name), name), type, recordClass, ttl, data,
                            m_compressor);
    ++m_count;
    return *this;
  }
  // Adds an SRV record, type 33. Its data is priority, weight and port, six bytes together,
  // followed by the target name, which fits in 310 bytes.
  ReplyBuilder& Service(std::string const& owner, std::string const& target, std::uint16_t port,
                        std::uint32_t ttl = 3600, std::uint16_t priority = 1, std::uint16_t weight = 0) {
    unsigned char scratch[300];
    ConstData const name(scratch, WriteAbsoluteDNSName(Data(scratch, 300), ConstData(target)).begin());
    unsigned char data[310];
    Data const end = Data(data, sizeof data)
                     << DNSServiceRecordData{priority, weight, port, DNSCompressedName(name)};
    return Record(owner, 33, ttl, ConstData(data, end.begin()));
  }
  // The address text decides the record type: IPv4 gives an A record (1) with four bytes,
  // otherwise it is AAAA (28).
  ReplyBuilder& Address(std::string const& owner, std::string const& address, std::uint32_t ttl = 3600) {
    IPAddressUnified const a = A(address);
    return Record(owner, a.IsIPv4() ? 1 : 28, ttl, a.FamilyBytes());
  }
  // The limit travels in a TXT record, type 16, with 12 bytes of data.
  ReplyBuilder& HopLimit(std::string const& owner, std::uint8_t limit) {
    unsigned char data[12];
    (void)(Data(data, 12) << DNSZelnorTTLRecordData{limit});
    return Record(owner, 16, 3600, ConstData(data, 12));
  }
  // Writes the header last, because the record count is known only then; m_rest has started behind
  // its 12 bytes from the beginning. The default flags 0x8180 mean a response without error, with
  // recursion desired and available.
  std::string Finish(std::uint16_t flags = 0x8180) {
    // The flags go through the header's own reader, so the test need not know how DNSMessageHeader
    // stores the single bits.
    unsigned char const bytes[12] = {0, 0, static_cast<unsigned char>(flags >> 8),
                                     static_cast<unsigned char>(flags)};
    DNSMessageHeader header;
    (void)(ConstData(bytes, 12) >> header);
    // All records are counted as additional ones, service records included, so the conversion has
    // to look for them in that section too.
    header.additionalCount = m_count;
    (void)(Data(m_message, 12) << header);
    return Str(ConstData(m_message, m_rest.begin()));
  }

 private:
  // m_rest and m_compressor point into this array, so a builder has to stay where it was made; a
  // copy would go on writing into the original.
  unsigned char m_message[16384] = {};
  Data m_rest = Data(m_message + 12, m_message + sizeof m_message);
  DNSNameCompressor m_compressor{m_message};
  std::uint16_t m_count = 0;
};

// Answers from a table and remembers what it was asked.
struct ResolverDouble {
  // The keys are names as the conversion asks for them, with the final dot, such as "b.corp.".
  std::map<std::string, std::vector<IPAddressUnified>> answers;
  std::vector<std::string> asked;

  HostNameResolver Function() {
    // The lambda keeps a pointer to this object, which therefore has to outlive the returned
    // function.
    return [this](UStringRef<UTF8> const& name, ResolveHostAddressesOrderingMode) {
      asked.push_back(Str(name));
      auto const found = answers.find(Str(name));
      // A name missing from the table gives no addresses, which the conversion treats as
      // unresolved.
      return found == answers.end() ? std::vector<IPAddressUnified>() : found->second;
    };
  }
};

// GoogleTest builds a new fixture for each test, so the log of questions and the unresolved names
// start empty. Within one test they add up over repeated calls of List().
class HostListTest : public testing::Test {
 protected:
  std::vector<HostSelectorEntry> List(std::string const& reply, ConstData service = "relays.corp"_cd,
                                      ConstData domain = "corp"_cd) {
    return MakeHostListFromServiceReply(service, domain, ConstData(std::string_view(reply)), kNow,
                                        IPV4ThenIPV6, m_unresolved, Interruptor(), m_resolver.Function());
  }

  ResolverDouble m_resolver;
  std::set<CopiedUString<UTF8>> m_unresolved;
};

TEST_F(HostListTest, RefusesAReplyThatIsNotASuccessfulCompleteResponse) {
  // Each value spoils one thing: 0x0180 lacks the response bit, 0x8183 carries error code 3 (no
  // such name), and 0x8380 has the truncation bit set.
  for (std::uint16_t flags : {0x0180, 0x8183, 0x8380}) {
    std::string const reply = ReplyBuilder().Service("relays.corp", "r1.corp", 80).Finish(flags);
    EXPECT_THROW(List(reply), BadDNSReply) << std::hex << flags;
  }
}

TEST_F(HostListTest, MakesOneEntryPerAddressOfATarget) {
  // The first address record spells its owner "R1", which must still match the target "r1". The
  // address of r2 belongs to no service record and must not appear.
  std::string const reply = ReplyBuilder()
                                .Service("relays.corp", "r1.elsewhere", 8080, 3600, 2, 5)
                                .Address("R1.elsewhere", "10.0.0.1", 60)
                                .Address("r1.elsewhere", "::1")
                                .Address("r2.elsewhere", "10.0.0.2")
                                .Finish();
  std::vector<HostSelectorEntry> const list = List(reply);
  ASSERT_EQ(list.size(), 2u);
  std::set<std::string> addresses;
  for (HostSelectorEntry const& entry : list) {
    EXPECT_EQ(Str(entry.name.Ref()), "r1.elsewhere.");
    EXPECT_EQ(entry.port, 8080);
    EXPECT_EQ(entry.priority, 2);
    EXPECT_EQ(entry.weight, 5);
    EXPECT_EQ(entry.probeHopLimit, 255);
    EXPECT_EQ(entry.knownHops, 0);
    // An entry lives as long as the shorter of its two records: 60 seconds for the IPv4 address,
    // 3600 for the other, where both records agree.
    EXPECT_EQ(entry.expiry, kNow + TimeInterval::FromSeconds(entry.address.IsIPv4() ? 60 : 3600));
    addresses.insert(Text(entry.address));
  }
  // Comparing sets leaves open in which order the two addresses come.
  EXPECT_EQ(addresses, (std::set<std::string>{"10.0.0.1", "::1"}));
  // The reply held addresses for the target, so nothing was left to resolve.
  EXPECT_TRUE(m_resolver.asked.empty());
}

TEST_F(HostListTest, CollectsNothingForAnEmptyServiceNameOrAnotherService) {
  std::string const reply =
      ReplyBuilder().Service("relays.corp", "r1.corp", 80).Address("r1.corp", "10.0.0.1").Finish();
  EXPECT_TRUE(List(reply, ""_cd).empty());
  EXPECT_TRUE(List(reply, "other.corp"_cd).empty());
  // Letter case and a final dot make no difference to the service name.
  EXPECT_EQ(List(reply, "RELAYS.corp."_cd).size(), 1u);
  EXPECT_TRUE(m_resolver.asked.empty());
}

TEST_F(HostListTest, PassesOverRecordsOfAnotherClass) {
  std::string const reply = ReplyBuilder()
                                .Service("relays.corp", "r1.x", 80)
                                .Record("r1.x", 1, 3600, "\x0A\x00\x00\x01"_cd, 3)
                                .Address("r1.x", "10.0.0.2")
                                .Finish();
  std::vector<HostSelectorEntry> const list = List(reply);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].address), "10.0.0.2");
}

TEST_F(HostListTest, EmptiesTheNamesOfTargetsUnderADomainGivenWithItsDot) {
  std::string const reply =
      ReplyBuilder().Service("relays.corp", "r1.corp", 80).Address("r1.corp", "10.0.0.1").Finish();
  EXPECT_EQ(Str(List(reply, "relays.corp"_cd, "corp"_cd)[0].name.Ref()), "r1.corp.");
  // The target's text ends with a dot, and a domain written with that dot empties the name. With
  // "corp" or an empty domain the name stays whole.
  EXPECT_EQ(Str(List(reply, "relays.corp"_cd, "corp."_cd)[0].name.Ref()), "");
  EXPECT_EQ(Str(List(reply, "relays.corp"_cd, ""_cd)[0].name.Ref()), "r1.corp.");
}

// Several limits for one target give the smallest, so 7 and 3 give 3. A limit of 0 is raised to 1,
// and no limit at all gives 255.
TEST_F(HostListTest, TakesTheSmallestHopLimitOfTheTarget) {
  struct Row {
    std::vector<std::uint8_t> limits;
    std::uint8_t expected;
  };
  for (Row const& row : {Row{{7, 3}, 3}, Row{{0}, 1}, Row{{}, 255}, Row{{200}, 200}}) {
    ReplyBuilder builder;
    // The limit 1 belongs to r2.x. It would win over each row's own limits if owners were not
    // compared.
    builder.Service("relays.corp", "r1.x", 80).Address("r1.x", "10.0.0.1").HopLimit("r2.x", 1);
    for (std::uint8_t limit : row.limits) builder.HopLimit("R1.x", limit);
    std::vector<HostSelectorEntry> const list = List(builder.Finish());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].probeHopLimit, row.expected) << row.limits.size();
  }
}

// Each service record is paired with each address of its target, so a small reply can ask for a
// huge list. 128 services times 512 addresses would be 65,536 entries and is refused; 16 times 16
// gives 256 and is accepted.
TEST_F(HostListTest, RefusesAReplyThatWouldMakeTooManyEntries) {
  auto reply = [](unsigned services, unsigned addresses) {
    ReplyBuilder builder;
    for (unsigned i = 0; i < services; ++i) builder.Service("relays.corp", "r.x", std::uint16_t(i));
    for (unsigned i = 0; i < addresses; ++i) {
      builder.Address("r.x", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    return builder.Finish();
  };
  EXPECT_THROW(List(reply(128, 512)), BadDNSReply);
  EXPECT_EQ(List(reply(16, 16)).size(), 256u);

  // The bound also covers addresses from the resolver, where a single service record is enough to
  // exceed it.
  m_resolver.answers["r.y."] = std::vector<IPAddressUnified>(65536, A("10.0.0.1"));
  EXPECT_THROW(List(ReplyBuilder().Service("relays.corp", "r.y", 1).Finish()), BadDNSReply);
}

// Hosts whose addresses are in the reply come first, here c on port 83. The others are resolved
// afterwards from the last record to the first, so b is asked before a, and the two addresses of b
// keep the resolver's order.
TEST_F(HostListTest, ResolvesUnaddressedTargetsLastToFirst) {
  m_resolver.answers["b.corp."] = {A("10.0.0.2"), A("::2")};
  std::string const reply = ReplyBuilder()
                                .Service("relays.corp", "a.corp", 81, 60)
                                .Service("relays.corp", "b.corp", 82, 86400)
                                .Service("relays.corp", "c.corp", 83)
                                .Address("c.corp", "10.0.0.3")
                                .HopLimit("b.corp", 4)
                                .Finish();
  std::vector<HostSelectorEntry> const list = List(reply);
  EXPECT_EQ(m_resolver.asked, (std::vector<std::string>{"b.corp.", "a.corp."}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].port, 83);
  EXPECT_EQ(list[1].port, 82);
  EXPECT_EQ(Text(list[1].address), "10.0.0.2");
  EXPECT_EQ(Text(list[2].address), "::2");
  EXPECT_EQ(Str(list[1].name.Ref()), "b.corp.");  // never emptied
  // The service record allows 86,400 seconds, but a resolved entry expires after an hour at most.
  EXPECT_EQ(list[1].expiry, kNow + TimeInterval::FromSeconds(3600));
  // The reply gives b.corp a limit of 4, yet entries made from resolved addresses keep 255.
  EXPECT_EQ(list[1].probeHopLimit, 255);
  EXPECT_EQ(m_unresolved.size(), 1u);
  // The failed name is recorded without the domain "corp" and without the dots, so "a.corp."
  // becomes "a".
  EXPECT_EQ(Str(m_unresolved.begin()->Ref()), "a");
}

TEST_F(HostListTest, StopsWhenAskedBeforeResolving) {
  // An interruptor that reports a stop at the first check. The conversion must make that check
  // before it asks the resolver, so the log stays empty.
  class Stopped : public Interruptor {
   public:
    void ThrowOnStopRequest() const override { throw StopRequest(); }
  };
  std::string const reply = ReplyBuilder().Service("relays.corp", "a.corp", 81).Finish();
  EXPECT_THROW(MakeHostListFromServiceReply("relays.corp"_cd, ""_cd, ConstData(std::string_view(reply)), kNow,
                                            IPV4ThenIPV6, m_unresolved, Stopped(), m_resolver.Function()),
               StopRequest);
  EXPECT_TRUE(m_resolver.asked.empty());
}

// The target's text ends with a dot, which the system resolves through DNS but not through the
// hosts file; either way the system was asked and answered.
TEST_F(HostListTest, ResolvesThroughTheSystemWithoutAResolver) {
  std::string const reply = ReplyBuilder().Service("relays.corp", "localhost", 81).Finish();
  // Leaving out the last argument selects the system's name resolution.
  std::vector<HostSelectorEntry> const list =
      MakeHostListFromServiceReply("relays.corp"_cd, ""_cd, ConstData(std::string_view(reply)), kNow,
                                   OnlyIPV4, m_unresolved, Interruptor());
  if (list.empty()) {
    ASSERT_EQ(m_unresolved.size(), 1u);
    EXPECT_EQ(Str(m_unresolved.begin()->Ref()), "localhost");
  }
  for (HostSelectorEntry const& entry : list) EXPECT_TRUE(entry.address.isLoopbackAddress());
  // The overload without a set for unresolved names must give a list of the same length.
  EXPECT_TRUE(MakeHostListFromServiceReply("relays.corp"_cd, ""_cd, ConstData(std::string_view(reply)), kNow,
                                           OnlyIPV4, Interruptor())
                  .size() == list.size());
}

TEST_F(HostListTest, ReadsBackARelayURLAsItsAddressAndInventedName) {
  unsigned char storage[32768];
  Buffer out(Data(storage, sizeof storage));
  // The URL names no port, so the 80 passed here ends up in the entry.
  MakeDNSReplyFromServiceURLs(out, "relays"_cd, {{UTF8Ref("http://192.168.1.40/"), 1, 0}}, 80,
                              "corp.example"_cd, GetUTF8Encoding());
  std::vector<HostSelectorEntry> const list =
      MakeHostListFromServiceReply("relays"_cd, "corp.example"_cd, out.Filled(), kNow, IPV4ThenIPV6,
                                   m_unresolved, Interruptor(), m_resolver.Function());
  ASSERT_EQ(list.size(), 1u);
  // The invented name replaces the dots of the address with underscores and adds the domain, which
  // keeps the address in one DNS label.
  EXPECT_EQ(Str(list[0].name.Ref()), "192_168_1_40.corp.example.");
  EXPECT_EQ(Text(list[0].address), "192.168.1.40");
  EXPECT_EQ(list[0].port, 80);
  EXPECT_EQ(list[0].priority, 1);
  EXPECT_EQ(list[0].weight, 0);
  // The entry expires at once: nothing was added to kNow, so the time to live read from the reply
  // was zero.
  EXPECT_EQ(list[0].expiry, kNow);
}

// An address record holds the 16 address bytes alone: the zone of a link-local relay survives
// only in the invented name.
TEST_F(HostListTest, KeepsTheZoneOfARelayURLOnlyInItsName) {
  unsigned char storage[1024];
  Buffer out(Data(storage, sizeof storage));
  MakeDNSReplyFromServiceURLs(out, "relays"_cd, {{UTF8Ref("http://[fe80::1%en0]:1/"), 1, 0}}, 80, ""_cd,
                              GetUTF8Encoding());
  std::vector<HostSelectorEntry> const list =
      MakeHostListFromServiceReply("relays"_cd, ""_cd, out.Filled(), kNow, IPV4ThenIPV6, m_unresolved,
                                   Interruptor(), m_resolver.Function());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].address), "fe80::1");
  // The address is written out in full with underscores for the colons, and "*" takes the place of
  // the "%" before the zone.
  EXPECT_EQ(Str(list[0].name.Ref()), "fe80_0000_0000_0000_0000_0000_0000_0001*en0.");
}

// Random relay URL lists written as replies read back as the hosts they name.
TEST_F(HostListTest, RandomRelayListsSurviveTheRoundTrip) {
  // The fixed seed makes a failure repeatable. Taking the remainder, and not a standard
  // distribution, gives the same picks with each standard library, since mt19937's output is laid
  // down by the standard.
  std::mt19937 random(20261214);
  auto pick = [&random](unsigned n) { return unsigned(random() % n); };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> texts;
    std::vector<std::uint8_t> limits;
    unsigned const count = pick(6);
    for (unsigned i = 0; i < count; ++i) {
      std::string host;
      // The ranges are small on purpose of the check: six numeric IPv4 or three IPv6 hosts soon
      // repeat within a list, which covers URLs that share an address.
      switch (pick(3)) {
        case 0:
          host = "10.0." + std::to_string(pick(2)) + "." + std::to_string(pick(3) + 1);
          break;
        case 1:
          host = "[2001:db8::" + std::to_string(pick(3) + 1) + "]";
          break;
        default:
          host = "relay" + std::to_string(pick(4)) + ".corp.example";
          // host[5] is the digit behind "relay", so relay2 resolves to 10.9.9.2. The key has the
          // final dot that the resolver is asked with.
          m_resolver.answers[host + "."] = {A("10.9.9." + std::to_string(host[5] - '0'))};
          break;
      }
      std::string const port = pick(2) == 0 ? "" : ":" + std::to_string(1000 + pick(1000));
      texts.push_back("http://" + host + port + "/");
      // About a third of the URLs get a limit from 0 to 3, which includes the 0 that is read back
      // as 1; the rest get 255.
      limits.push_back(pick(3) == 0 ? std::uint8_t(pick(4)) : 255);
    }
    std::vector<ServiceURL> urls;
    for (unsigned i = 0; i < count; ++i) {
      // Priority i and weight 2 * i mark each entry with the position of its URL, so the checks
      // can tell which URL it came from even when hosts repeat.
      urls.push_back({UTF8Ref(texts[i]), std::uint16_t(i), std::uint16_t(2 * i), {}, limits[i]});
    }
    unsigned char storage[32768];
    Buffer out(Data(storage, sizeof storage));
    MakeDNSReplyFromServiceURLs(out, "relays"_cd, urls, 80, "corp.example"_cd, GetUTF8Encoding());
    std::vector<HostSelectorEntry> const list =
        MakeHostListFromServiceReply("relays"_cd, "corp.example"_cd, out.Filled(), kNow, IPV4ThenIPV6,
                                     m_unresolved, Interruptor(), m_resolver.Function());

    // Numeric hosts come first in URL order, named ones after them from the last to the first.
    std::vector<unsigned> order;
    for (unsigned i = 0; i < count; ++i) {
      if (texts[i].find("relay") == std::string::npos) order.push_back(i);
    }
    for (unsigned i = count; i-- > 0;) {
      if (texts[i].find("relay") != std::string::npos) order.push_back(i);
    }
    // URLs that share an address still give one entry each, neither merged nor multiplied.
    ASSERT_EQ(list.size(), order.size());
    for (unsigned k = 0; k < order.size(); ++k) {
      unsigned const i = order[k];
      HostSelectorEntry const& entry = list[k];
      URLInfo const info(UTF8Ref(texts[i]));
      IPAddressUnified const numeric = ExtractNumericAddress(info.UHost());
      std::string const name = Str(entry.name.Ref());
      EXPECT_EQ(entry.port, info.HasPort() ? info.Port() : 80u) << texts[i];
      EXPECT_EQ(entry.priority, i);
      EXPECT_EQ(entry.weight, 2 * i);
      if (numeric.IsValid()) {
        EXPECT_EQ(entry.address, numeric) << texts[i];
        // The invented first label has no dots, so what follows the first dot is exactly the
        // domain.
        EXPECT_EQ(name.substr(name.find('.')), ".corp.example.");
        // Every URL on this address announces its limit for the same invented name.
        std::uint8_t smallest = 255;
        for (unsigned j = 0; j < count; ++j) {
          if (ExtractNumericAddress(URLInfo(UTF8Ref(texts[j])).UHost()) == numeric) {
            smallest = std::min(smallest, limits[j]);
          }
        }
        EXPECT_EQ(entry.probeHopLimit, smallest == 0 ? 1 : smallest) << texts[i];
      } else {
        EXPECT_EQ(name, Str(info.UHost()) + ".");
        EXPECT_EQ(entry.address, m_resolver.answers[name][0]);
        // A named host is resolved after the reply was read, and its announced limit is not
        // applied.
        EXPECT_EQ(entry.probeHopLimit, 255);
      }
    }
  }
}

// Every byte of a reply changed in turn must give a list or a reading failure, never a crash,
// a loop or a read outside the reply (the sanitizers watch the last).
TEST_F(HostListTest, SurvivesEveryByteOfAReplyChanged) {
  unsigned char storage[4096];
  Buffer out(Data(storage, sizeof storage));
  MakeDNSReplyFromServiceURLs(out, "relays"_cd,
                              {{UTF8Ref("http://10.0.0.1:8080/"), 1, 2, {}, 3},
                               {UTF8Ref("http://[2001:db8::1]/"), 1, 0, UTF8Ref("_x"), 255},
                               {UTF8Ref("http://relay.corp.example/"), 2, 0, {}, 7}},
                              80, "corp.example"_cd, GetUTF8Encoding());
  std::string const original = Str(out.Filled());
  m_resolver.answers["relay.corp.example."] = {A("10.1.1.1")};
  unsigned lists = 0;
  for (std::size_t at = 0; at < original.size(); ++at) {
    // Per byte this tries all bits inverted, then one high bit, then the lowest bit, which turns
    // lengths and counts into large as well as slightly wrong values.
    for (unsigned char flip : {0xFF, 0x40, 0x01}) {
      std::string reply = original;
      reply[at] = char(reply[at] ^ flip);
      if (dnstest::ReadsOrRefuses([&] { (void)List(reply, "relays"_cd, "corp.example"_cd); })) ++lists;
    }
  }
  // There are three tries per byte, so more than a third must still give a list. That keeps the
  // test from passing when nearly all altered replies are refused at once.
  EXPECT_GT(lists, original.size());
}

TEST(HostListEditTest, ErasesTheGivenAddressesAndKeepsTheOrder) {
  std::vector<HostSelectorEntry> list;
  for (char const* address : {"10.0.0.1", "fe80::1%en0", "10.0.0.2", "fe80::1", "10.0.0.1"}) {
    HostInfo host;
    host.address = A(address);
    list.emplace_back(host);
  }
  IPAddressUnified const own[] = {A("10.0.0.1"), A("fe80::1")};
  EraseAddresses(list, own);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Text(list[0].address), "fe80::1%en0");
  EXPECT_EQ(Text(list[1].address), "10.0.0.2");
}

TEST(HostListEditTest, SetsTheDistanceBySubnet) {
  struct Row {
    char const* address;
    std::uint8_t knownHops, distance;
    std::uint8_t expectedHops, expectedDistance;
    bool gatewayRecorded;
  };
  Row const rows[] = {
      {"192.168.1.40", 0, 255, 0, 0, false},
      {"192.168.1.40", 3, 5, 0, 0, false},
      {"10.0.0.5", 0, 255, 1, 255, true},
      {"10.0.0.5", 0, 2, 1, 2, true},
      {"10.0.0.5", 0, 1, 0, 1, false},
      {"10.0.0.5", 2, 255, 2, 255, false},
      {"::ffff:192.168.1.40", 0, 255, 0, 255, false},
  };
  std::vector<HostSelectorEntry> list;
  for (Row const& row : rows) {
    HostInfo host;
    host.address = A(row.address);
    HostSelectorEntry entry(host);
    entry.knownHops = row.knownHops;
    entry.distance = row.distance;
    list.push_back(entry);
  }
  SetDistanceBySubnet(list, A("192.168.1.1"), A("255.255.255.0"));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].knownHops, rows[i].expectedHops) << i;
    EXPECT_EQ(list[i].distance, rows[i].expectedDistance) << i;
    EXPECT_EQ(list[i].gatewayAddresses[0] == A("192.168.1.1"), rows[i].gatewayRecorded) << i;
  }
  HostSelectorEntry single = list[2];
  SetDistanceBySubnet(single, A("10.0.0.1"), A("::"));
  EXPECT_EQ(single.knownHops, 1);

  // Goes back to the values that an entry made from a host starts with.
  ClearDistanceInformation(list);
  for (HostSelectorEntry const& entry : list) {
    EXPECT_EQ(entry.knownHops, 0);
    EXPECT_EQ(entry.distance, 255);
  }
}

}  // namespace

}  // namespace host_list_test
