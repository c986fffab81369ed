// What the agent reads of a registration reply: the computer-id header and its bookkeeping, the
// server identity, the versions, the status words and the persistent-connection codes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

#include "Client/Relays/Registration/Reply/RegistrationReply.h"

namespace registration_reply_test {

// One header text and what must come of it. When reads is false the numbers after it are not
// compared; when bookkeeping is false, check, last and mark must still be false and 0.
struct IdCase {
  char const* text;
  bool reads;
  std::uint64_t id;
  std::uint16_t port;
  bool bookkeeping;
  bool check;
  std::uint32_t last;
  std::uint32_t mark;
};

void PrintTo(IdCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ComputerIdHeaders : public ::testing::TestWithParam<IdCase> {};

TEST_P(ComputerIdHeaders, ReadAsTheRelaySendsThem) {
  IdCase const& c = GetParam();
  std::optional<ComputerIdHeader> const header = ReadComputerIdHeader(c.text);
  ASSERT_EQ(header.has_value(), c.reads);
  if (!header) return;
  EXPECT_EQ(header->computerId, c.id);
  EXPECT_EQ(header->listenPort, c.port);
  EXPECT_EQ(header->hasBookkeeping, c.bookkeeping);
  EXPECT_EQ(header->checkSequence, c.check);
  EXPECT_EQ(header->lastSequence, c.last);
  EXPECT_EQ(header->fullReportMark, c.mark);
}

// Id and port decide whether the header reads: the id must be at least 1 and fit 64 bits, the port
// must lie from 1 to 65534 with no stray characters. The second field may be empty, but not a
// letter. Faults in fields four and five only leave hasBookkeeping false: a flag of 2, an empty
// fifth field, or 4294967296, one more than 32 bits hold. The flag tolerates text after its digit,
// so 1x reads as 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ComputerIdHeaders,
    ::testing::Values(IdCase{"5,0,52311", true, 5, 52311, false, false, 0, 0},
                      IdCase{"5,,52311", true, 5, 52311, false, false, 0, 0},
                      IdCase{"5,,0", false, 0, 0, false, false, 0, 0},
                      IdCase{"5,0,65534", true, 5, 65534, false, false, 0, 0},
                      IdCase{"5,0,65535", false, 0, 0, false, false, 0, 0},
                      IdCase{"5,0,1", true, 5, 1, false, false, 0, 0},
                      IdCase{"0,0,52311", false, 0, 0, false, false, 0, 0},
                      IdCase{",0,52311", false, 0, 0, false, false, 0, 0},
                      IdCase{"5", false, 0, 0, false, false, 0, 0},
                      IdCase{"5,0", false, 0, 0, false, false, 0, 0},
                      IdCase{"5,x,52311", false, 0, 0, false, false, 0, 0},
                      IdCase{"5,0,52311x", false, 0, 0, false, false, 0, 0},
                      IdCase{"99999999999999999999,0,52311", false, 0, 0, false, false, 0, 0},
                      IdCase{"18446744073709551615,0,80", true, 18446744073709551615ull, 80, false, false, 0, 0},
                      IdCase{"5,0,52311,1,40", true, 5, 52311, true, true, 40, 0},
                      IdCase{"5,0,52311,0,40", true, 5, 52311, true, false, 40, 0},
                      IdCase{"5,0,52311,1,40,17", true, 5, 52311, true, true, 40, 17},
                      IdCase{"5,0,52311,2,40", true, 5, 52311, false, false, 0, 0},
                      IdCase{"5,0,52311,1", true, 5, 52311, false, false, 0, 0},
                      IdCase{"5,0,52311,1,", true, 5, 52311, false, false, 0, 0},
                      IdCase{"5,0,52311,1,4294967296", true, 5, 52311, false, false, 0, 0},
                      IdCase{"5,0,52311,1x,40", true, 5, 52311, true, true, 40, 0}));

// Each text in a buffer of exactly its length, so that a read past its end is a fault the
// sanitizer reports.
TEST(ComputerIdHeaderBounds, ATextEndingInsideAFieldIsNotReadPastItsEnd) {
  for (std::string const text : {"5", "5,", "5,12", "5,0,", "5,0,80,", "5,0,80,1", "5,0,80,1,4", "5,0,80,1,4,",
                                 "5,0,80,1,4,9"}) {
    // The buffer has no terminating zero, so the reader can stop only by the length of the view;
    // the terminator of a std::string would hide a read one byte too far.
    std::unique_ptr<char[]> const exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    std::optional<ComputerIdHeader> const header = ReadComputerIdHeader(std::string_view(exact.get(), text.size()));
    // Length tells the two groups apart: the texts to be rejected have at most 4 characters, while
    // the shortest with all three fields has 7.
    EXPECT_EQ(header.has_value(), text.size() >= 6) << text;
  }
}

// The header is the server's side, reportSequence and lastFull are the agent's. The rest is the
// expected decision, where an absent store or purge differs from a value of 0.
struct BookkeepingCase {
  char const* what;
  char const* header;
  std::uint32_t reportSequence;
  std::uint32_t lastFull;
  std::optional<std::uint32_t> store;
  ReportBookkeeping::Refresh refresh;
  std::uint32_t partialFrom;
  bool reset;
  // The header's last sequence whenever bookkeeping was read, even with the check off; absent
  // otherwise.
  std::optional<std::uint32_t> purge;
};

void PrintTo(BookkeepingCase const& c, std::ostream* out) { *out << c.what; }

class Bookkeeping : public ::testing::TestWithParam<BookkeepingCase> {};

TEST_P(Bookkeeping, FollowsTheServersReportSequence) {
  BookkeepingCase const& c = GetParam();
  std::optional<ComputerIdHeader> const header = ReadComputerIdHeader(c.header);
  ASSERT_TRUE(header);
  ReportBookkeeping const decision = DecideReportBookkeeping(*header, c.reportSequence, c.lastFull);
  EXPECT_EQ(decision.storeSequence, c.store);
  EXPECT_EQ(decision.refresh, c.refresh);
  EXPECT_EQ(decision.partialFrom, c.partialFrom);
  EXPECT_EQ(decision.resetLogger, c.reset);
  EXPECT_EQ(decision.purgeMark, c.purge);
}

using R = ReportBookkeeping::Refresh;
// With the check on, the header's last sequence is weighed against reportSequence less one, so 29
// is in step with 30. At 30 or more the server is ahead: full refresh, logger reset, and last plus
// one stored, 40 giving 41. At 0 a full refresh comes without reset or store. From 1 to 28 a
// partial refresh starts at last plus one, but only if the mark is past lastFull: 9 against 8, not
// 8 against 8. A missing mark counts as the largest.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bookkeeping,
    ::testing::Values(
        BookkeepingCase{"no fields 4 and 5", "5,0,52311", 30, 0, std::nullopt, R::None, 0, false, std::nullopt},
        BookkeepingCase{"server ahead", "5,0,52311,1,40", 30, 0, 41u, R::Full, 0, true, 40u},
        BookkeepingCase{"server one ahead", "5,0,52311,1,30", 30, 0, 31u, R::Full, 0, true, 30u},
        BookkeepingCase{"in step", "5,0,52311,1,29", 30, 0, std::nullopt, R::None, 0, false, 29u},
        BookkeepingCase{"unchecked", "5,0,52311,0,40", 30, 0, std::nullopt, R::None, 0, false, 40u},
        BookkeepingCase{"server lost everything", "5,0,52311,1,0", 30, 0, std::nullopt, R::Full, 0, false, 0u},
        BookkeepingCase{"agent one ahead, mark past the last full", "5,0,52311,1,28,9", 30, 8, 30u, R::Partial, 29,
                        false, 28u},
        BookkeepingCase{"agent far ahead", "5,0,52311,1,20,9", 30, 8, std::nullopt, R::Partial, 21, false, 20u},
        BookkeepingCase{"mark before the last full", "5,0,52311,1,20,8", 30, 8, std::nullopt, R::None, 0, false, 20u},
        BookkeepingCase{"no mark wraps to the largest", "5,0,52311,1,20", 30, 8, std::nullopt, R::Partial, 21, false,
                        20u},
        BookkeepingCase{"stored sequence 0 wraps", "5,0,52311,1,40", 0, 0, std::nullopt, R::Partial, 41, false, 40u}));

// Spaces are trimmed after the id and at the end of the name, not inside it. When the id is not a
// whole 32-bit number the name is dropped too, so 0 with an empty name marks an unreadable
// identity.
TEST(ServerIdentity, IdAndNameWithoutTrailingSpaces) {
  ServerIdentity const named = ReadServerIdentity("7;name   ");
  EXPECT_EQ(named.id, 7u);
  EXPECT_EQ(named.name, "name");
  ServerIdentity const spaced = ReadServerIdentity("7  ;a b ");
  EXPECT_EQ(spaced.id, 7u);
  EXPECT_EQ(spaced.name, "a b");
  ServerIdentity const bare = ReadServerIdentity("12");
  EXPECT_EQ(bare.id, 12u);
  EXPECT_EQ(bare.name, "");
  for (char const* text : {"x;name", ";name", "", "4294967296;big", "-1;neg", "7x;name"}) {
    ServerIdentity const none = ReadServerIdentity(text);
    EXPECT_EQ(none.id, 0u) << text;
    EXPECT_EQ(none.name, "") << text;
  }
}

// Leading spaces and tabs are skipped and the version ends at the next space; an empty header
// gives an empty version.
TEST(VersionHeader, TheVersionAloneIsKept) {
  EXPECT_EQ(ReadVersionHeader("9.5.1.2 extra"), "9.5.1.2");
  EXPECT_EQ(ReadVersionHeader(" \t9.5.1.2"), "9.5.1.2");
  EXPECT_EQ(ReadVersionHeader("9.5.1.2"), "9.5.1.2");
  EXPECT_EQ(ReadVersionHeader(""), "");
}

TEST(StatusWords, ComparedWithoutRegardToCase) {
  EXPECT_EQ(ReadRegistrationStatus("invalid sequence number"), RegistrationStatus::InvalidSequenceNumber);
  EXPECT_EQ(ReadRegistrationStatus("RELAYREJECTCLIENT"), RegistrationStatus::RelayRejectClient);
  EXPECT_EQ(ReadRegistrationStatus("Client Signature Required"), RegistrationStatus::ClientSignatureRequired);
  EXPECT_EQ(ReadRegistrationStatus("invalid registration signature"),
            RegistrationStatus::InvalidRegistrationSignature);
  // Case is the only freedom: one trailing space turns a known status into Other.
  EXPECT_EQ(ReadRegistrationStatus("Invalid Sequence Number "), RegistrationStatus::Other);
  EXPECT_EQ(ReadRegistrationStatus(""), RegistrationStatus::Other);
  EXPECT_FALSE(EqualsIgnoringCase("true", "tru"));
  EXPECT_TRUE(EqualsIgnoringCase("TrUe", "true"));
  EXPECT_FALSE(EqualsIgnoringCase("trUf", "true"));
  // The letters from A to Z alone fold; the bytes beside them do not.
  EXPECT_TRUE(EqualsIgnoringCase("AZ", "az"));
  // In ASCII each of these bytes differs from its partner only in bit 0x20, as @ is 0x40 and the
  // backquote 0x60, so folding by setting that bit everywhere would make them equal.
  EXPECT_FALSE(EqualsIgnoringCase("@[", "`{"));
}

// Code 1 is the fallback for an empty text, a non-number and 99999999999, which exceeds 32 bits.
// It must not be 0, the code that entitles the client to a connection. Text after the digits is
// ignored.
TEST(PersistentCodes, ReadAfterWhiteSpaceAndOneWhenNotANumber) {
  EXPECT_EQ(ReadPersistentConnectionCode("0"), 0u);
  EXPECT_EQ(ReadPersistentConnectionCode("  3"), 3u);
  EXPECT_EQ(ReadPersistentConnectionCode("4 more"), 4u);
  EXPECT_EQ(ReadPersistentConnectionCode(""), 1u);
  EXPECT_EQ(ReadPersistentConnectionCode("x"), 1u);
  EXPECT_EQ(ReadPersistentConnectionCode("99999999999"), 1u);
  EXPECT_EQ(PersistentConnectionMessage(0), "RegisterOnce: Client is entitled to open a persistent connection.");
  EXPECT_EQ(PersistentConnectionMessage(3),
            "RegisterOnce: Client is not eligible for a persistent connection. It will be served by other clients in "
            "this subnet.");
  // A code without a message of its own gets the general refusal.
  EXPECT_EQ(PersistentConnectionMessage(9), "RegisterOnce: Client is not eligible for a persistent connection.");
  EXPECT_NE(PersistentConnectionMessage(2).find("subnet information"), std::string_view::npos);
  EXPECT_NE(PersistentConnectionMessage(4).find("maximum number"), std::string_view::npos);
  EXPECT_NE(PersistentConnectionMessage(1).find("root server"), std::string_view::npos);
}

}  // namespace registration_reply_test
