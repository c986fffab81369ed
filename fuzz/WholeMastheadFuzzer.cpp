// Whole masthead files as the agent reads them from disk: the signed message verified while its
// signed entity is taken apart into the header set and the related body's part positions. No
// root is trusted here, so every input must be refused with the reader's own failures; the
// slots must stay within their bounds and every part must lie inside the input.

#include <string>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  ConstData const text(data, data + size);
  GuardReceiverBase guard;
  MastheadHeaderSet headers;
  MastheadPartSet parts;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadPartLocator locator;
  SignatureSet signatures;
  MastheadSignaturePolicy policy(nullptr);
  try {
    ReadMasthead(text, headerMaker(headers, MastheadHeaderSet::kSupportedVersion), locator(parts), signatures,
                 policy(headers, 31));
    fuzz::Fail("a masthead without a trusted signer was accepted");
  } catch (DebuggableException const&) {
  }
  fuzz::Check(signatures.AuthorizedSignerCount() == 0, "a signer was authorised without a trusted root");
  fuzz::Check(headers.siteName.size() <= MastheadHeaderSet::kTextCapacity, "a text slot overflowed");
  fuzz::Check(headers.relevance.size() <= MastheadHeaderSet::kUnboundedLimit, "the relevance outgrew its bound");
  fuzz::Check(headers.GetOmitCount() <= MastheadHeaderSet::kMaxOmitSites, "too many exempt sites");
  for (std::uint64_t const part : {parts.icon, parts.description, parts.operatorList, parts.encryptionCertificate}) {
    fuzz::Check(MastheadPartSet::Start(part) <= MastheadPartSet::End(part), "a part ends before it starts");
    fuzz::Check(MastheadPartSet::End(part) <= size, "a part lies beyond the input");
  }
  return 0;
}
