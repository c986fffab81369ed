// The masthead container: a signed message around a related body of the masthead type, read for
// the signed entity's header fields and the positions of its parts.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Core/Overflow.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"

namespace masthead_maker_test {

using masthead_test::Part;
using masthead_test::Read;
using masthead_test::RelatedEntity;

// Runs each test on one hierarchy and one signer made for the whole suite, because their keys take
// time to generate. A test builds an entity as text, passes it through Signed, and hands the
// message to Read, which fills a header set and a set of part positions. Reading and verifying are
// separate passes over the same text: Read is given no trusted root, so a test that cares about
// the signature calls Verify as well. The refusal suite derives from this fixture and expects Read
// to throw instead.
class MastheadContainer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_hierarchy = new masthead_test::Hierarchy;
    // The hierarchy has to exist first, since it issues the signer. The number is the registrar
    // certificate's serial; the signer's own certificate gets 1000 more, here 1010.
    s_signer = new masthead_test::Signer(s_hierarchy->MakeSigner("ActionSite Registrar: Test", 10));
  }
  static void TearDownTestSuite() {
    delete s_signer;
    delete s_hierarchy;
  }

  static std::string Signed(std::string const& entity) { return masthead_test::Sign(entity, *s_signer); }

  // Verifies the message as the loader does beside the read.
  static void Verify(std::string const& message) {
    // This policy accepts any signer whose chain reaches a trusted root, so without the root added
    // below there would be nothing to chain to.
    masthead_test::TrustingPolicy policy;
    policy.AddTrustedCertificate(s_hierarchy->Root());
    SignatureSet set;
    // The content goes to a receiver that drops it; only the signer count in the set is looked at
    // afterwards.
    VerifySignature(ConstData(std::string_view(message)), LineReceiver::Ignore(), set, policy);
    EXPECT_EQ(set.AuthorizedSignerCount(), 1u);
  }

  static inline masthead_test::Hierarchy* s_hierarchy = nullptr;
  static inline masthead_test::Signer* s_signer = nullptr;
};

TEST_F(MastheadContainer, OnlyTheSignedEntitysFieldsCount) {
  std::string const entity = RelatedEntity({"x-corvane-site-gather-url: http://inner/gather"}, {});
  std::string const message = "x-corvane-site-name: Outer Name\r\n"
                              "x-corvane-site-gather-url: http://outer/gather\r\n" +
                              Signed(entity);
  // The two outer fields stand before the signed entity and are not covered by the signature, so
  // the message still verifies with them in place.
  Verify(message);
  masthead_test::ReadMasthead const read = Read(message);
  // The entity has no site name of its own, so an empty result shows that the outer one is not
  // even used as a fallback.
  EXPECT_EQ(read.headers.siteName, "");
  EXPECT_EQ(read.headers.gatherURL, "http://inner/gather");

  // The same holds for the relevance clause: the outer one never reaches the guard.
  GuardReceiver guard(nullptr);
  std::string const guarded = "x-relevant-when: false\r\n" + Signed(RelatedEntity({}, {}));
  EXPECT_TRUE(Read(guarded, guard).relevant);
  // The same guard object serves both reads. The first message gives it no clause and counts as
  // relevant; here the clause is inside the entity, 1 = 2 is false, and its text is also kept in
  // the header set.
  std::string const innerFalse = Signed(RelatedEntity({"x-relevant-when: 1 = 2"}, {}));
  masthead_test::ReadMasthead const refused = Read(innerFalse, guard);
  EXPECT_FALSE(refused.relevant);
  EXPECT_EQ(refused.headers.relevance, "1 = 2");
}

TEST_F(MastheadContainer, OneBoundMakerReadsMastheadAfterMasthead) {
  GuardReceiverBase guard;
  MastheadHeaderSet set;
  MastheadPartSet parts;
  MastheadHeaderSetMaker headers(guard);
  MastheadPartLocator locator;
  MessageMaker partReader;
  MastheadMaker maker;
  // The inner calls bind the sets to their makers before the message reader is built over the
  // result. This wiring is done once and then used for several messages.
  MessageMaker reader(maker(headers(set, MastheadHeaderSet::kSupportedVersion), partReader(locator(parts))));
  LineMaker lines(reader);
  for (std::string const name : {"first", "second", "third"}) {
    // The signed text is a temporary that lives until the end of this statement, which is long
    // enough for the view on it to be read.
    StartReceiveAndEnd(lines, ConstData(std::string_view(Signed(RelatedEntity({"x-corvane-site-name: " + name}, {})))));
    EXPECT_EQ(set.siteName, name);
  }
  // A failed read leaves the maker to be bound again, after which it reads as before.
  EXPECT_THROW(StartReceiveAndEnd(lines, "x-corvane-site-name: plain\r\n\r\ntext\r\n"_cd), NotAMasthead);
  // Only the makers are bound again; the message reader and line maker built above stay in use.
  maker(headers(set, MastheadHeaderSet::kSupportedVersion), partReader(locator(parts)));
  StartReceiveAndEnd(lines, ConstData(std::string_view(Signed(RelatedEntity({"x-corvane-site-name: again"}, {})))));
  EXPECT_EQ(set.siteName, "again");
}

TEST_F(MastheadContainer, AnUnsignedRelatedBodyOfTheMastheadTypeIsReadToo) {
  masthead_test::ReadMasthead const read =
      Read(RelatedEntity({"x-corvane-site-name: Bare"}, {}, "application/x-corvane-site-masthead"));
  EXPECT_EQ(read.headers.siteName, "Bare");
}

struct Refused {
  char const* name;
  // Made when the test runs, after the library is initialised.
  std::function<std::string()> text;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(Refused const& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MastheadRefusal : public MastheadContainer, public ::testing::WithParamInterface<Refused> {};

TEST_P(MastheadRefusal, IsNotAMasthead) { EXPECT_THROW(Read(GetParam().text()), NotAMasthead); }

std::string Fixed(std::string text) { return text; }

// Each entity misses the accepted form in one respect. RelatedEntity always writes the type
// parameter, so RelatedWithoutType carries type="" rather than no parameter. The last case shows
// that only one layer of signing is opened. The names become test name suffixes, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Entities, MastheadRefusal,
    ::testing::Values(
        Refused{"PlainText", [] { return Fixed("x-corvane-site-name: A\r\n\r\nbody\r\n"); }},
        Refused{"HeaderOnly", [] { return Fixed("x-corvane-site-name: A\r\n"); }},
        Refused{"RelatedOfAnotherType", [] { return RelatedEntity({}, {}, "application/x-other"); }},
        Refused{"RelatedWithoutType", [] { return RelatedEntity({}, {}, ""); }},
        Refused{"MixedOfTheMastheadType",
                [] { return RelatedEntity({}, {}, "Application/x-Corvane-Site-Masthead", "multipart/mixed"); }},
        Refused{"SignedRelatedOfAnotherType",
                [] {
                  return masthead_test::Sign(RelatedEntity({}, {}, "text/plain"),
                                             masthead_test::Hierarchy().MakeSigner("R", 3));
                }},
        Refused{"SignedInsideSigned",
                [] {
                  // The fixture's signer is protected and out of reach here. The temporary
                  // hierarchy may go at once, as the signer holds its own key and certificates.
                  masthead_test::Signer const signer = masthead_test::Hierarchy().MakeSigner("R", 4);
                  return masthead_test::Sign(masthead_test::Sign(RelatedEntity({}, {}), signer), signer);
                }}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(MastheadContainer, PartsAreFoundByContentIDInAnyCase) {
  // The bitmap becomes the icon in spite of its Content-ID. The octet-stream part comes last on
  // purpose: a later part replaces an earlier one, so if it were recorded, "version=2" would be
  // lost.
  std::vector<Part> const parts = {
      {{"Content-Type: text/plain", "Content-ID: OPERATOR-list"}, "version=2"},
      {{"Content-Type: text/plain", "Content-ID: encryption-CERTIFICATE"}, "certificate text"},
      {{"Content-Type: text/plain"}, "The description"},
      {{"Content-Type: image/x-bmp", "Content-ID: Operator-List"}, "BM icon bytes"},
      {{"Content-Type: application/octet-stream", "Content-ID: Operator-List"}, "not recorded"},
  };
  std::string const message = Signed(RelatedEntity({}, parts));
  Verify(message);
  masthead_test::ReadMasthead const read = Read(message);
  // PartText cuts from the whole message, so the positions must count from its first byte and not
  // from the start of the entity.
  EXPECT_EQ(masthead_test::PartText(message, read.parts.operatorList), "version=2");
  EXPECT_EQ(masthead_test::PartText(message, read.parts.encryptionCertificate), "certificate text");
  EXPECT_EQ(masthead_test::PartText(message, read.parts.description), "The description");
  EXPECT_EQ(masthead_test::PartText(message, read.parts.icon), "BM icon bytes");
}

TEST_F(MastheadContainer, ARepeatedPartKeepsTheLaterOneAndAMissingOneIsZero) {
  // A part without a Content-Type is treated as text. Text with an unknown Content-ID, or with
  // none, is taken as the description, so the last part replaces the third.
  std::vector<Part> const parts = {
      {{"Content-ID: Operator-List"}, "first list"},
      {{"Content-Type: text/plain", "Content-ID: operator-list"}, "second list"},
      {{"Content-ID: Something Else"}, "first description"},
      {{}, "second description"},
  };
  std::string const message = Signed(RelatedEntity({}, parts));
  masthead_test::ReadMasthead const read = Read(message);
  EXPECT_EQ(masthead_test::PartText(message, read.parts.operatorList), "second list");
  EXPECT_EQ(masthead_test::PartText(message, read.parts.description), "second description");
  EXPECT_EQ(read.parts.encryptionCertificate, 0u);
  EXPECT_EQ(read.parts.icon, 0u);
}

TEST_F(MastheadContainer, UnknownHeadersAreIgnored) {
  // The longer field name starts with a known one and follows it, so matching by prefix would
  // overwrite "Known" with "no".
  std::string const message =
      Signed(RelatedEntity({"x-corvane-unheard-of: 12", "x-corvane-site-name: Known",
                            "x-corvane-site-name-extra: no", "content-transfer-encoding: 7bit"},
                           {}));
  EXPECT_EQ(Read(message).headers.siteName, "Known");
}

TEST_F(MastheadContainer, PartsBeyondTheThirtyTwoBitOffsetsFailTheRead) {
  MastheadPartSet set;
  MastheadPartLocator locator;
  MessageReceiver& receiver = locator(set);
  // The locator is driven directly, as a real message would need four gigabytes. The largest
  // offset that fits is 4294967295; one more fails. In the third row the start is already too
  // large, yet the error comes only at the end of the part.
  for (auto const& [start, end, fails] : {std::tuple{10ull, 4294967295ull, false},
                                          std::tuple{10ull, 4294967296ull, true},
                                          std::tuple{4294967296ull, 4294967300ull, true}}) {
    receiver.Start(start);
    receiver.StartBody(start);
    if (fails) {
      EXPECT_THROW(receiver.ReceiveEnd(end), RequiredValueWouldOverflow) << end;
    } else {
      receiver.ReceiveEnd(end);
      EXPECT_EQ(MastheadPartSet::Start(set.description), start);
      EXPECT_EQ(MastheadPartSet::End(set.description), end);
    }
  }
  // Binding again forgets the parts.
  locator(set);
  EXPECT_EQ(set.description, 0u);
  EXPECT_STREQ(MastheadPartLocator::OperatorListContentID(), "Operator-List");
  EXPECT_STREQ(MastheadPartLocator::EncryptionCertificateContentID(), "Encryption-Certificate");
}

}  // namespace masthead_maker_test
