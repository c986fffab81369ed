/*
 * Takes the detached signatures of one message from raw structures to a verdict. Signatures and
 * contextual certificates are added first; VerifySigners then pairs signer informations with
 * matching certificates and keeps those whose signature holds, AuthorizeSigners asks the policy
 * for a chain for each of these, and ThrowAuthorizationError turns the result into an exception or
 * a plain return. Authorisation has to follow verification, because it reads the list that
 * verification fills. Verified signers are borrowed pointers into the stored signatures and
 * certificate lists, so these must stay in place between the steps.
 */
#include "Crypto/Signatures/PKCS7SignatureSet.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <exception>

#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/MultipleSignatures/MultipleSignatures.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignedDataForm.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace {

bool IsDetachedSignedData(PKCS7* signature) {
  // The type is tested before d.sign is read, because d is a union whose members have a meaning
  // only for their own type.
  return signature && OBJ_obj2nid(signature->type) == NID_pkcs7_signed && signature->d.sign &&
         PKCS7_get_detached(signature);
}

// Certificates shared by reference; an empty owner stays empty.
AutoX509Stack DuplicateOrEmpty(stack_st_X509* stack) {
  return stack ? DuplicateX509Stack(stack) : AutoX509Stack();
}

}  // namespace

PKCS7SignatureSet::PKCS7SignatureSet() = default;

PKCS7SignatureSet::PKCS7SignatureSet(PKCS7SignatureSet const& other) { CopyInternals(other); }

PKCS7SignatureSet& PKCS7SignatureSet::operator=(PKCS7SignatureSet const& other) {
  // Without this test, Clear would empty the very lists that are to be copied.
  if (this == &other) return *this;
  Clear();
  ClearContextualCertificates();
  CopyInternals(other);
  return *this;
}

// The verified signers need no step here: they are plain pointers and own nothing.
PKCS7SignatureSet::~PKCS7SignatureSet() {
  m_lastFailure.reset();
  m_authorized.clear();
  m_merged.clear();
  m_contextual.Reset();
  m_signatures.clear();
}

// Appends to the lists, so they must be empty on entry. Signatures and merged lists are copied
// before the verified signers, whose pointers are translated into the copies by position.
void PKCS7SignatureSet::CopyInternals(PKCS7SignatureSet const& other) {
  for (AutoPKCS7 const& signature : other.m_signatures)
    m_signatures.push_back(DuplicatePKCS7(signature.Get()));
  m_contextual = DuplicateOrEmpty(other.m_contextual.Get());
  for (AutoX509Stack const& merged : other.m_merged) m_merged.push_back(DuplicateX509Stack(merged.Get()));
  for (X509Signer const& signer : other.m_verified) {
    auto const merged =
        std::find_if(other.m_merged.begin(), other.m_merged.end(),
                     [&](AutoX509Stack const& list) { return list.Get() == signer.supportingCertificates; });
    if (merged == other.m_merged.end()) continue;
    // The signer information at the same place of the copy's signature at the same place.
    for (std::size_t s = 0; s < other.m_signatures.size(); ++s) {
      STACK_OF(PKCS7_SIGNER_INFO)* const infos = PKCS7_get_signer_info(other.m_signatures[s].Get());
      // The stack has no comparison function, so the search matches the pointer itself. For
      // example, a signer that used merged list 1 and signer information 0 of signature 2 gets
      // list 1 and information 0 of signature 2 in the copy.
      int const index = sk_PKCS7_SIGNER_INFO_find(infos, signer.signerInfo);
      if (index < 0) continue;
      X509Signer copy;
      // The pointer is taken over unchanged, which relies on the duplicated list sharing its
      // certificates by reference.
      copy.certificate = signer.certificate;
      copy.supportingCertificates = m_merged[std::size_t(merged - other.m_merged.begin())].Get();
      copy.signerInfo = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(m_signatures[s].Get()), index);
      m_verified.push_back(copy);
      break;
    }
  }
  for (AutoX509Stack const& chain : other.m_authorized)
    m_authorized.push_back(DuplicateX509Stack(chain.Get()));
}

void PKCS7SignatureSet::Clear() {
  m_authorized.clear();
  m_verified.clear();
  m_merged.clear();
  m_signatures.clear();
}

void PKCS7SignatureSet::Add(AutoPKCS7 signature) {
  if (!IsDetachedSignedData(signature.Get())) return;
  m_signatures.push_back(std::move(signature));
}

void PKCS7SignatureSet::AddContextualCertificates(stack_st_X509* certificates) {
  if (!certificates || sk_X509_num(certificates) == 0) return;
  if (m_contextual.IsEmpty()) {
    m_contextual = DuplicateX509Stack(certificates);
  } else {
    PushX509(m_contextual, certificates);
  }
}

void PKCS7SignatureSet::ClearContextualCertificates() { m_contextual.Reset(); }

// The result is borrowed: from the signature, from the contextual certificates, or from a new
// entry in m_merged that lives until the merged lists are cleared. The signature must be
// signedData, as d.sign is read without a test of the type; Add ensures this for the stored ones.
stack_st_X509* PKCS7SignatureSet::SupportingCertificates(pkcs7_st* signature) {
  if (!signature) return nullptr;
  stack_st_X509* const own = signature->d.sign ? signature->d.sign->cert : nullptr;
  if (!own) return m_contextual.Get();
  if (m_contextual.IsEmpty()) return own;
  m_merged.push_back(Merge(own, m_contextual.Get()));
  // Growth of the vector moves the owners but not the stacks they own, so pointers returned
  // earlier stay good.
  return m_merged.back().Get();
}

void PKCS7SignatureSet::VerifySigners(HashSet const& digests) {
  // The verified signers point into the merged stacks: both go together.
  m_verified.clear();
  m_merged.clear();
  for (AutoPKCS7 const& signature : m_signatures) VerifySignersFromSignature(signature.Get(), digests);
}

void PKCS7SignatureSet::VerifySignersFromSignature(pkcs7_st* signature, HashSet const& digests) {
  STACK_OF(PKCS7_SIGNER_INFO)* const infos = PKCS7_get_signer_info(signature);
  stack_st_X509* const supporting = SupportingCertificates(signature);
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
    PKCS7_SIGNER_INFO* const info = sk_PKCS7_SIGNER_INFO_value(infos, i);
    if (!info) continue;
    // The search goes on after a match, so a signer information that fits two certificates is
    // tried with both. A null stack counts as -1 and gives no rounds.
    for (int c = 0; c < sk_X509_num(supporting); ++c) {
      X509* const certificate = sk_X509_value(supporting, c);
      if (certificate && Matches(info, certificate))
        VerifySigner(signature, info, certificate, supporting, digests);
    }
  }
}

OpenSSLHashReceiver const* PKCS7SignatureSet::GetHasher(HashSet const& digests,
                                                        pkcs7_signer_info_st* signerInfo) {
  if (!signerInfo || !signerInfo->digest_alg) return nullptr;
  // The digest is chosen per signer, so a message with one SHA-256 and one SHA-384 signer checks
  // each against its own hash of the content.
  return digests.Get(OBJ_obj2nid(signerInfo->digest_alg->algorithm));
}

void PKCS7SignatureSet::VerifySigner(pkcs7_st* signature, pkcs7_signer_info_st* signerInfo,
                                     x509_st* certificate, stack_st_X509* supportingCertificates,
                                     HashSet const& digests) {
  if (!signature || OBJ_obj2nid(signature->type) != NID_pkcs7_signed || !certificate || !signerInfo) return;
  OpenSSLHashReceiver const* const hasher = GetHasher(digests, signerInfo);
  // Content that was not hashed with the signer's algorithm cannot be checked; the signer is
  // passed over and no failure is stored.
  if (!hasher || !hasher->Bio()) return;
  // Reasons queued by some earlier failure would otherwise be read as this one's.
  ERR_clear_error();
  try {
    std::string const name = LookupHashAlgorithmName(OBJ_obj2nid(signerInfo->digest_alg->algorithm));
    if (!AllowableHashAlgorithms::The().IsSignatureAlgorithm(name)) {
      m_lastFailure = AutoPtr<CaughtException>(
          new CaughtExceptionOfType<NoAuthorizedDigestAlgorithm>(NoAuthorizedDigestAlgorithm(name)));
      return;
    }
    if (!IsStrictSignerInfo(signature, signerInfo, certificate)) throw MalformedSignedData();
    SignatureVerify(hasher->Bio(), signature, signerInfo, certificate);
    // A stronger companion signature may neither be stripped nor altered.
    VerifyMultiSignatures(PKCS7_get_signer_info(signature), signerInfo,
                          HashAlgorithmSet(NID_sha256, NID_sha384), supportingCertificates);
    // Reached only when the algorithm, the structure, the signature and the companion signatures
    // have all passed, since a failed step returns or throws before it.
    m_verified.push_back({certificate, supportingCertificates, signerInfo});
  } catch (...) {
    StoreFailure();
  }
}

void PKCS7SignatureSet::OfferRevocations(PKCS7SignaturePolicy const& policy) {
  // Only now is it known whose lists count: those of authorities the policy trusts. Anybody who
  // can deliver a message could otherwise grow the store, which the agent saves, without bound.
  auto const admit = [&policy](x509_st* signer, stack_st_X509* offered) {
    return policy.TrustsRevocationSigner(signer, offered);
  };
  for (AutoPKCS7 const& signature : m_signatures) {
    // Not null, because Add admits only signedData structures that have a body.
    PKCS7_SIGNED const* const signedData = signature.Get()->d.sign;
    if (sk_X509_CRL_num(signedData->crl) <= 0) continue;
    // This merged list is needed only during the call below, so it is a local owner and not an
    // entry in m_merged.
    AutoX509Stack const certificates = Merge(signedData->cert, m_contextual.Get());
    StoreRevocations(signature.Get(), certificates.Get(), X509RevocationStore::The(), admit);
  }
}

void PKCS7SignatureSet::AuthorizeSigners(PKCS7SignaturePolicy const& policy) {
  // Chains of an earlier call are dropped, so they cannot count under a different policy.
  m_authorized.clear();
  OfferRevocations(policy);
  for (X509Signer const& signer : m_verified) {
    ERR_clear_error();
    try {
      AutoX509Stack chain = policy.AuthorizeSigner(signer);
      if (!chain.IsEmpty()) m_authorized.push_back(std::move(chain));
    } catch (...) {
      // A refusal does not end the loop. With three verified signers of which the second is
      // refused, two chains are authorised and the stored failure is ignored by the verdict.
      StoreFailure();
    }
  }
}

void PKCS7SignatureSet::ThrowAuthorizationError() {
  if (!m_verified.empty() && !m_authorized.empty()) return;
  // A stored failure is reported first, even when no signer was verified; a message whose one
  // signature does not match thus gives NoAuthorizedSignature with that cause.
  if (m_lastFailure) throw NoAuthorizedSignature(std::move(m_lastFailure));
  if (!m_verified.empty()) throw NoAuthorizedSignature();
  // Left for a set in which nothing was verified and no failure is held, such as one without
  // signatures or without a matching certificate.
  throw NoVerifiedSignature();
}

void PKCS7SignatureSet::StoreFailure() {
  // An OpenSSL failure takes its reasons from the thread's queue when its text is first asked
  // for: ask now, while the queue holds this failure's reasons and nobody else's.
  try {
    // Rethrows the exception the caller is handling. Outside a catch block this would end the
    // program.
    throw;
  } catch (std::exception const& caught) {
    (void)caught.what();
  } catch (...) {
  }
  // The inner handler is finished here, so the current exception is again the caller's.
  m_lastFailure = CopyCurrentException();
}
