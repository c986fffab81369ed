// Masthead text read the way the loader reads it: the container taken apart into the signed
// entity's header set and the related body's part positions, then the operator list loaded from
// the text. The text fed in pieces must give what the whole text gives, every slot must stay
// within its capacity, and every part must lie inside the text. The first byte seeds the piece
// lengths; the guard is the one that evaluates nothing (relevance has its own target).

#include <string>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadMaker.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "FuzzInput.h"

namespace {

std::string Outcome(std::vector<ConstData> const& pieces, std::size_t size) {
  GuardReceiverBase guard;
  MastheadHeaderSet set;
  MastheadPartSet parts;
  MastheadHeaderSetMaker headers(guard);
  MastheadPartLocator locator;
  MessageMaker partReader;
  MastheadMaker maker;
  MessageMaker reader(maker(headers(set, MastheadHeaderSet::kSupportedVersion), partReader(locator(parts))));
  LineMaker lines(reader);
  std::string outcome;
  try {
    lines.Start();
    for (ConstData piece : pieces) lines.Receive(piece);
    lines.ReceiveEnd();
  } catch (DebuggableException const& e) {
    return std::string("failed: ") + e.what();
  }
  for (std::string const* text : {&set.siteName, &set.gatherURL, &set.assertion, &set.actionLockController,
                                  &set.minimumSupportedClientLevel, &set.relevance, &set.tlsCiphers}) {
    outcome += *text + "|";
  }
  fuzz::Check(set.siteName.size() <= MastheadHeaderSet::kTextCapacity, "a text slot overflowed");
  fuzz::Check(set.assertion.size() <= MastheadHeaderSet::kLongTextCapacity, "a long text slot overflowed");
  fuzz::Check(set.minimumSupportedClientLevel.size() <= MastheadHeaderSet::kClientLevelCapacity,
              "a short text slot overflowed");
  fuzz::Check(set.relevance.size() <= MastheadHeaderSet::kUnboundedLimit, "the relevance outgrew its bound");
  outcome += std::to_string(set.updateFrequency.Microseconds()) + "|" + std::to_string(set.serialNumber) + "|" +
             std::to_string(set.versionComparison) + "|" + std::to_string(set.clientCertificateMaxValidity.Microseconds()) + "|";
  std::size_t const omitted = set.GetOmitCount();
  fuzz::Check(omitted <= MastheadHeaderSet::kMaxOmitSites, "too many exempt sites");
  for (std::size_t i = 0; i < omitted; ++i) outcome += set.GetOmit(i) + ",";
  for (std::string const& item : set.GetDownloadHashAlgorithmList()) outcome += item + ",";
  for (std::uint64_t const part : {parts.icon, parts.description, parts.operatorList, parts.encryptionCertificate}) {
    fuzz::Check(MastheadPartSet::Start(part) <= MastheadPartSet::End(part), "a part ends before it starts");
    fuzz::Check(MastheadPartSet::End(part) <= size, "a part lies beyond the text");
    outcome += "|" + std::to_string(part);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(1);
  ConstData const text = input.Rest();
  std::string const whole = Outcome({text}, text.size());
  fuzz::Check(Outcome(fuzz::Pieces(text, seed), text.size()) == whole, "pieces read otherwise than the whole");

  MastheadOperatorSet operators;
  bool const tagged = operators.LoadMastheadOperatorSet(text, true);
  fuzz::Check(tagged || operators.Count() == 0, "operators without the tag");
  for (std::size_t i = 0; i < operators.Count(); ++i) {
    MastheadOperator const& o = operators.Operator(i);
    fuzz::Check(o.sequenceNumber >= 1 && o.sequenceNumber <= 2147483647u && !o.commonName.empty() &&
                    !o.type.empty() && !o.databaseName.empty(),
                "an operator the rules refuse");
    fuzz::Check(operators.FindOperator(o.databaseName).databaseName.size() == o.databaseName.size(),
                "an operator not found by its name");
  }
  MastheadOperatorSet copy;
  copy = operators;
  fuzz::Check(copy == operators, "a copied operator list differs");
  return 0;
}
