// Reading signed query messages: their structure, the id check and who may sign them.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "Client/FastEvaluation/Queries/FastQuestionMaker.h"
#include "Client/FastEvaluation/Queries/FastQuestionSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Formats/MIME/MessageReader.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/Certificates/TestBuiltInRoots.h"

namespace fast_question_maker_test {

using site_pki::Issue;
using site_pki::Party;

constexpr char kGather[] = "GatherURL:http://relay.example/cgi-bin/zngather/actionsite";

struct Entity {
  std::string type = "multipart/digest; boundary=\"q-1\"";
  std::vector<std::string> fields = {"query-issuer-name: Ops", "query-issuer-ismo: 1", "query-id: 7",
                                     "query-context-islc: 0"};
  std::vector<std::string> partTypes = {"application/x-zelnor-itclient-property-reference"};
  std::vector<std::string> questions = {"names of files of folder \"/tmp\""};
  std::vector<std::string> partFields;
};

std::string EntityText(Entity const& entity) {
  std::string text = "Content-Type: " + entity.type + "\r\n";
  for (std::string const& field : entity.fields) text += field + "\r\n";
  text += "\r\n";
  for (std::size_t i = 0; i < entity.questions.size(); ++i) {
    text += "--q-1\r\nContent-Type: " + entity.partTypes[i % entity.partTypes.size()] + "\r\n";
    for (std::string const& field : entity.partFields) text += field + "\r\n";
    text += "\r\n" + entity.questions[i] + "\r\n";
  }
  return text + "--q-1--\r\n";
}

class FastQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override { site_pki::SignAndAuthorize(masthead, root.Get(), {{&owner, {registrar.Get()}}}); }
  void TearDown() override { X509RevocationStore::The().Clear(); }

  std::string Signed(std::string const& content, Party const& signer, std::vector<X509*> extra) const {
    std::string message;
    StringAppender out;
    out(message);
    AutoX509Stack chain = zln_test::StackOf({});
    for (X509* certificate : extra) PushX509(chain, certificate);
    PKCS7Signer writer;
    StartReceiveAndEnd(writer(out, signer.Get(), signer.key.Get(), "sha256", chain.Get()),
                       ConstData(std::string_view(content)));
    return message;
  }
  std::string ByOperator(std::string const& content) const {
    return Signed(content, queryOperator, {owner.Get(), registrar.Get()});
  }

  // Empty when the message was read, else the failure's text.
  std::string Read(std::string const& message, FastQuery& query, bool withKeys = true) {
    FastQuestionSignaturePolicy policy;
    if (withKeys) policy.SetKeys(masthead, &registrars);
    FastQuestionMaker maker(policy, query);
    try {
      MessageMaker messageMaker(maker());
      LineMaker lines(messageMaker);
      StartReceiveAndEnd(lines, ConstData(std::string_view(message)));
      return "";
    } catch (InvalidQuestionFormat const& e) {
      return std::string("format: ") + e.what();
    } catch (InvalidQuestionID const& e) {
      return std::string("id: ") + e.what();
    } catch (NoAuthorizedSignature const& e) {
      return e.what();
    }
  }
  std::string Read(std::string const& message) {
    FastQuery query;
    query.id = 7;
    return Read(message, query);
  }

  Party root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party registrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party owner = Issue({"Owner", {kGather, "Sitename:ActionSite"}, "Org"}, &registrar, 3, true);
  Party queryOperator = Issue({"Operator", {"Type:Operator"}, ""}, &owner, 4, true);
  Party deputy = Issue({"Deputy", {}, ""}, &queryOperator, 5, false);
  Party otherOwner = Issue({"Other Owner", {"GatherURL:http://other.example/site"}, "Org"}, &registrar, 8, true);
  Party strangerOperator = Issue({"Operator", {"Type:Operator"}, ""}, &otherOwner, 4, false);
  // A hierarchy of the same names that the masthead never saw.
  Party foreignRoot = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party foreignRegistrar = Issue({"Site Registration", {}, ""}, &foreignRoot, 2, true);
  Party foreignOwner = Issue({"Owner", {kGather, "Sitename:ActionSite"}, "Org"}, &foreignRegistrar, 3, true);
  Party foreignOperator = Issue({"Operator", {"Type:Operator"}, ""}, &foreignOwner, 4, false);
  PKCS7SignatureSet masthead;
  site_pki::RegistrarsDouble registrars;
};

TEST_F(FastQuestionTest, AWellFormedQueryFillsEveryField) {
  Entity entity;
  entity.fields = {"x-applicable-when: a", "query-issuer-name: First", "x-applicable-when: b",
                   "query-issuer-ismo: 1", "query-id: 7", "query-context-islc: 1", "query-issuer-name: Ops",
                   "x-applicable-when: c", "x-other: ignored"};
  entity.questions = {"line one\r\nline two", "true"};
  FastQuery query;
  query.id = 7;
  ASSERT_EQ(Read(ByOperator(EntityText(entity)), query), "");
  EXPECT_EQ(query.applicabilityRelevances, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(query.issuerName, "Ops");
  EXPECT_EQ(query.issuerIsMasterOperator, "1");
  EXPECT_EQ(query.clientContext, "1");
  EXPECT_EQ(query.questions, (std::vector<std::string>{"line one\r\nline two", "true"}));
}

TEST_F(FastQuestionTest, FieldsOutsideTheSignedEntityAreIgnored) {
  Entity entity;
  entity.fields = {"query-id: 7"};
  entity.partFields = {"query-id: 8", "query-issuer-name: Part", "x-applicable-when: part"};
  FastQuery query;
  query.id = 7;
  std::string const message = "Query-Id: 9\r\nX-Applicable-When: outer\r\n" + ByOperator(EntityText(entity));
  ASSERT_EQ(Read(message, query), "");
  EXPECT_TRUE(query.applicabilityRelevances.empty());
  EXPECT_EQ(query.issuerName, "");
  EXPECT_EQ(query.questions.size(), 1u);
}

struct StructureCase {
  char const* name;
  Entity entity;
  char const* failure;
};
void PrintTo(StructureCase const& c, std::ostream* os) { *os << c.name; }

class FastQuestionStructure : public FastQuestionTest, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(FastQuestionStructure, IsRefusedWithItsReason) {
  EXPECT_EQ(Read(ByOperator(EntityText(GetParam().entity))), GetParam().failure);
}

Entity With(Entity entity, std::vector<std::string> fields) {
  entity.fields = std::move(fields);
  return entity;
}
Entity OfType(Entity entity, std::string type) {
  entity.type = std::move(type);
  return entity;
}
Entity WithParts(std::vector<std::string> partTypes) {
  Entity entity;
  entity.partTypes = std::move(partTypes);
  entity.questions = {"1", "2"};
  return entity;
}

std::string const kIdText = "id: Question ID returned from the server is different from the one received by the notification";

INSTANTIATE_TEST_SUITE_P(
    Messages, FastQuestionStructure,
    ::testing::Values(
        StructureCase{"mixed", OfType(Entity(), "multipart/mixed; boundary=\"q-1\""),
                      "format: The signed part of the query message is not a multipart digest."},
        StructureCase{"plain", OfType(Entity(), "text/plain"),
                      "format: The signed part of the query message is not a multipart digest."},
        StructureCase{"other part", WithParts({"application/x-zelnor-itclient-property-reference", "text/plain"}),
                      "format: A part of the query message is not a question."},
        StructureCase{"leading zeros", With(Entity(), {"query-id: 007"}), kIdText.c_str()},
        StructureCase{"missing id", With(Entity(), {"query-issuer-name: Ops"}), kIdText.c_str()},
        StructureCase{"other id", With(Entity(), {"query-id: 8"}), kIdText.c_str()},
        StructureCase{"signed id", With(Entity(), {"query-id: +7"}), kIdText.c_str()},
        StructureCase{"last id counts", With(Entity(), {"query-id: 7", "query-id: 70"}), kIdText.c_str()},
        StructureCase{"first id overwritten", With(Entity(), {"query-id: 70", "query-id: 7"}), ""}),
    [](auto const& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(FastQuestionTest, TheLastContentTypeOfTheMessageCounts) {
  std::string const message = ByOperator(EntityText(Entity()));
  EXPECT_EQ(Read("Content-Type: text/plain\r\n" + message), "");
  // After the header's last field.
  std::size_t const end = message.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(Read(message.substr(0, end + 2) + "Content-Type: text/plain\r\n" + message.substr(end + 2)),
            "format: The query message is not a signed message.");
}

TEST_F(FastQuestionTest, AnUnsignedMessageIsNotAQuery) {
  EXPECT_EQ(Read(EntityText(Entity())), "format: The query message is not a signed message.");
}

TEST_F(FastQuestionTest, EveryForgeryIsRefused) {
  std::string const content = EntityText(Entity());
  std::string tampered = ByOperator(content);
  std::size_t const at = tampered.find("Ops");
  ASSERT_NE(at, std::string::npos);
  tampered.replace(at, 3, "Opz");
  struct Case {
    char const* name;
    std::string message;
    char const* failure;
  };
  std::vector<Case> const cases = {
      {"operator", ByOperator(content), ""},
      {"tampered body", tampered, "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))"},
      {"another site's operator", Signed(content, strangerOperator, {otherOwner.Get(), registrar.Get()}),
       "NoAuthorizedSignature (CertificateNotAuthorizedToPublish)"},
      {"same names, other keys", Signed(content, foreignOperator, {foreignOwner.Get(), foreignRegistrar.Get()}),
       // The certificate signature of the look-alike owner fails.
       "NoAuthorizedSignature (X509VerifyError<7>)"},
      {"owner itself: chain of 3", Signed(content, owner, {registrar.Get()}),
       "NoAuthorizedSignature (FileListSignatureAuthorizationDenied)"},
      {"below an operator: chain of 5",
       Signed(content, deputy, {queryOperator.Get(), owner.Get(), registrar.Get()}),
       "NoAuthorizedSignature (CertificateNotAuthorizedToPublish)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.message), c.failure);
  }
}

TEST_F(FastQuestionTest, WithoutTheMastheadsKeysNobodyIsTrusted) {
  FastQuery query;
  query.id = 7;
  std::string const got = Read(ByOperator(EntityText(Entity())), query, false);
  EXPECT_EQ(got.rfind("NoAuthorizedSignature (", 0), 0u) << got;
  FastQuestionSignaturePolicy policy;
  policy.SetKeys(masthead, &registrars);
  policy.ClearKeys();
  AutoX509Stack const supporting = site_pki::Chain({owner.Get(), registrar.Get()});
  AutoPKCS7SignerInfo const info(PKCS7_SIGNER_INFO_new());
  EXPECT_ANY_THROW(policy.AuthorizeSigner({queryOperator.Get(), supporting.Get(), info.Get()}));
  // A trusted root without the masthead's set authorises nobody either.
  policy.AddTrustedCertificate(root.Get());
  EXPECT_THROW(policy.AuthorizeSigner({queryOperator.Get(), supporting.Get(), info.Get()}),
               NoMastheadSignatureAvailable);
}

TEST_F(FastQuestionTest, ASignatureThatAuthorisesNoActionIsRefused) {
  FastQuestionSignaturePolicy policy;
  policy.SetKeys(masthead, &registrars);
  AutoX509Stack const supporting = site_pki::Chain({owner.Get(), registrar.Get()});
  AutoPKCS7SignerInfo const plain(PKCS7_SIGNER_INFO_new());
  EXPECT_FALSE(policy.AuthorizeSigner({queryOperator.Get(), supporting.Get(), plain.Get()}).IsEmpty());
  AutoPKCS7SignerInfo const refusing(PKCS7_SIGNER_INFO_new());
  AutoX509AttributeStack stack(sk_X509_ATTRIBUTE_new_null());
  sk_X509_ATTRIBUTE_push(stack.Get(), MakeZLNActionAuthorizationAttribute(false).Release());
  PKCS7_set_signed_attributes(refusing.Get(), stack.Get());
  EXPECT_THROW(policy.AuthorizeSigner({queryOperator.Get(), supporting.Get(), refusing.Get()}),
               ActionAuthorizationDenied);
}

TEST_F(FastQuestionTest, AMastheadSignedUnderTheSha384RegistrarTrustsItsOwnHierarchyOnly) {
  Party const newRegistrar =
      Issue({"Action Site Registration", {}, ""}, &test_built_in_roots::TestRoot(NID_sha384), 20, true);
  Party const renewedOwner = Issue({"Owner", {kGather, "Sitename:ActionSite"}, "Org"}, &newRegistrar, 3, true);
  Party const renewedOperator = Issue({"Operator", {"Type:Operator"}, ""}, &renewedOwner, 6, false);
  AutoX509Stack const supporting = site_pki::Chain({renewedOwner.Get(), newRegistrar.Get()});
  AutoX509Stack const oldSupporting = site_pki::Chain({owner.Get(), registrar.Get()});
  AutoPKCS7SignerInfo const info(PKCS7_SIGNER_INFO_new());
  registrars.sha384 = newRegistrar.Get();
  PKCS7SignatureSet renewed;
  site_pki::SignAndAuthorize(renewed, test_built_in_roots::TestRoot(NID_sha384).Get(),
                             {{&renewedOwner, {newRegistrar.Get()}}});
  FastQuestionSignaturePolicy current;
  current.SetKeys(renewed, &registrars);
  EXPECT_EQ(sk_X509_num(current.AuthorizeSigner({renewedOperator.Get(), supporting.Get(), info.Get()}).Get()), 4);
  EXPECT_ANY_THROW(current.AuthorizeSigner({queryOperator.Get(), oldSupporting.Get(), info.Get()}));
  // The old masthead does not vouch for the new hierarchy's owner.
  FastQuestionSignaturePolicy old;
  old.SetKeys(masthead, nullptr);
  EXPECT_ANY_THROW(old.AuthorizeSigner({renewedOperator.Get(), supporting.Get(), info.Get()}));
}

TEST_F(FastQuestionTest, CountsAndSizesAreBounded) {
  Entity many;
  many.questions.assign(FastQuestionMaker::kMaxQuestions + 1, "true");
  EXPECT_EQ(Read(ByOperator(EntityText(many))), "format: The query has too many questions.");
  Entity relevances;
  for (std::size_t i = 0; i <= FastQuestionMaker::kMaxApplicabilityRelevances; ++i) {
    relevances.fields.push_back("x-applicable-when: true");
  }
  EXPECT_EQ(Read(ByOperator(EntityText(relevances))), "format: The query has too many applicability relevances.");
  Entity longName;
  longName.fields.push_back("query-issuer-name: " + std::string(FastQuestionMaker::kMaxFieldBytes + 1, 'n'));
  EXPECT_EQ(Read(ByOperator(EntityText(longName))), "format: A field or question of the query is too long.");
  Entity fits;
  fits.fields.push_back("query-issuer-name: " + std::string(FastQuestionMaker::kMaxFieldBytes, 'n'));
  EXPECT_EQ(Read(ByOperator(EntityText(fits))), "");
}

}  // namespace fast_question_maker_test
