// Query messages as the relay serves them: the signed message verified while its signed entity
// is taken apart into the query's fields and questions. No key is trusted here, so every input
// must be refused with the reader's own failures, and what was kept must stay within its bounds.

#include <string>

#include "Client/FastEvaluation/Queries/FastQuestionMaker.h"
#include "Client/FastEvaluation/Queries/FastQuestionSignaturePolicy.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Formats/MIME/MessageReader.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  FastQuery query;
  query.id = 7;
  FastQuestionSignaturePolicy policy;
  FastQuestionMaker maker(policy, query);
  try {
    MessageMaker message(maker());
    LineMaker lines(message);
    StartReceiveAndEnd(lines, ConstData(data, data + size));
    fuzz::Fail("a query without a trusted signer was accepted");
  } catch (DebuggableException const&) {
  }
  fuzz::Check(query.questions.size() <= FastQuestionMaker::kMaxQuestions, "too many questions");
  fuzz::Check(query.applicabilityRelevances.size() <= FastQuestionMaker::kMaxApplicabilityRelevances,
              "too many applicability relevances");
  fuzz::Check(query.issuerName.size() <= FastQuestionMaker::kMaxFieldBytes, "the issuer name outgrew its bound");
  std::size_t total = query.issuerName.size() + query.issuerIsMasterOperator.size() + query.clientContext.size();
  for (std::string const& text : query.questions) total += text.size();
  for (std::string const& text : query.applicabilityRelevances) total += text.size();
  fuzz::Check(total <= FastQuestionMaker::kMaxTextBytes, "the query's texts outgrew their bound");
  return 0;
}
