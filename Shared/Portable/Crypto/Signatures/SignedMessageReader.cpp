/*
 * Turns a multipart/signed message into content passed on line by line and a set of parsed
 * signatures judged at its end. SignedMessageMaker learns the type from the header; its StartBody
 * then sends the first part to the content receiver and the digests, and the later ones through
 * SignatureMaker, which undoes the transfer encoding, to PKCS7SignatureMaker, which parses the
 * DER. VerifySignature drives this for a message in memory and then authorises the signers, while
 * CheckSignatureSplitterFactory keeps such a chain for each nested body. The call operators store
 * pointers to their targets, so the targets must outlive the reading.
 */
#include "Crypto/Signatures/SignedMessageReader.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <string_view>

#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Strings/IANANamedTextEncoding.h"

namespace {

// Compares byte for byte, case included, so a field name has to arrive in lower case to match.
bool IsNamed(ConstData name, std::string_view wanted) {
  return std::string_view(reinterpret_cast<char const*>(name.begin()), name.size()) == wanted;
}

}  // namespace

// The defaults discard both kinds of part, so a derived receiver overrides just the part it wants.
MultipartSignedReceiver::~MultipartSignedReceiver() = default;
void MultipartSignedReceiver::Start(unsigned long long) {}
LineReceiver& MultipartSignedReceiver::StartSignedPart(HashAlgorithmSet) { return LineReceiver::Ignore(); }
LineReceiver& MultipartSignedReceiver::StartSignaturePart() { return LineReceiver::Ignore(); }
void MultipartSignedReceiver::ReceiveEnd(unsigned long long) {}

MultipartSignedSignatureIgnorer& MultipartSignedSignatureIgnorer::operator()(LineReceiver& content) {
  m_content = &content;
  return *this;
}

LineReceiver& MultipartSignedSignatureIgnorer::StartSignedPart(HashAlgorithmSet) { return *m_content; }

MultipartSignedMaker& MultipartSignedMaker::operator()(MultipartSignedReceiver& target,
                                                       HashAlgorithmSet const& algorithms) {
  m_target = &target;
  m_algorithms = algorithms;
  return *this;
}

void MultipartSignedMaker::Start(unsigned long long position) {
  m_firstPart = true;
  m_target->Start(position);
}

// The flag falls when a part ends, not when it starts: three parts are taken as signed, signature,
// signature.
LineReceiver& MultipartSignedMaker::StartPart(unsigned long long) {
  return m_firstPart ? m_target->StartSignedPart(m_algorithms) : m_target->StartSignaturePart();
}

void MultipartSignedMaker::EndPart(unsigned long long) { m_firstPart = false; }

void MultipartSignedMaker::ReceiveEnd(unsigned long long position) { m_target->ReceiveEnd(position); }

MessageReceiver& MultipartSignedSplitter::operator()(MultipartSignedReceiver& target) {
  m_target = &target;
  return *this;
}

// Without this reset a message lacking a content type would inherit the previous one's; as
// text/plain it is refused in StartBody.
void MultipartSignedSplitter::Start(unsigned long long) { m_contentType.Reset(MIMEType::textPlain); }

DataReceiver& MultipartSignedSplitter::StartField(unsigned long long, ConstData name) {
  return IsNamed(name, "content-type") ? m_fieldMaker(m_contentType) : DataReceiver::Ignore();
}

void MultipartSignedSplitter::EndField(unsigned long long) {}

LineReceiver& MultipartSignedSplitter::StartBody(unsigned long long) {
  if (m_contentType.Type() != MIMEType::multipartSigned) throw NotASignedMessage();
  // Copied into a member so that the bytes given to the multipart maker stay alive while the body
  // is read.
  m_boundary = m_contentType.Boundary();
  m_signedMaker(*m_target, m_contentType.Micalg());
  return m_multipartMaker(ConstData(std::string_view(m_boundary)), m_signedMaker);
}

void MultipartSignedSplitter::ReceiveEnd(unsigned long long) {}

PKCS7SignatureMaker& PKCS7SignatureMaker::operator()(PKCS7SignatureSet& set) {
  m_set = &set;
  return *this;
}

void PKCS7SignatureMaker::Start() {
  m_bio = NewBIO(BIO_s_mem());
  m_size = 0;
  m_tooLong = false;
}

void PKCS7SignatureMaker::Receive(ConstData data) {
  if (m_tooLong || m_bio.IsEmpty()) return;
  // m_size never exceeds the limit, so the subtraction cannot wrap, as a sum could. With 4194300
  // of 4194304 bytes held, 4 more are taken and 5 drop the part. The check also keeps the int
  // casts below in range.
  if (data.size() > kMaxSignatureSize - m_size) {
    // A part this long is no signature of ours: drop it rather than hold it.
    m_tooLong = true;
    m_bio.Reset();
    return;
  }
  m_size += data.size();
  if (BIO_write(m_bio.Get(), data.begin(), int(data.size())) != int(data.size())) throw BIOWriteFailed();
}

void PKCS7SignatureMaker::ReceiveEnd() {
  // Moved to a local so that the buffer is freed on every way out, including the early returns.
  AutoBIO const bio = std::move(m_bio);
  if (m_tooLong || bio.IsEmpty() || !m_set) return;
  AutoPKCS7 signature(d2i_PKCS7_bio(bio.Get(), nullptr));
  if (signature.IsEmpty()) {
    // The part is dropped without a report; its reasons must not pass for those of a later,
    // unrelated failure.
    ERR_clear_error();
    return;
  }
  m_set->Add(std::move(signature));
}

MessageReceiver& SignatureMaker::operator()(SignatureSet& set) {
  m_set = &set;
  // Counted from here and not from Start, which runs for each part: the limit applies to the whole
  // message.
  m_parts = 0;
  return *this;
}

void SignatureMaker::Start(unsigned long long) {
  m_contentType.Reset(MIMEType::textPlain);
  m_encoding.Clear();
}

DataReceiver& SignatureMaker::StartField(unsigned long long, ConstData name) {
  if (IsNamed(name, "content-type")) return m_fieldMaker(m_contentType);
  if (IsNamed(name, "content-transfer-encoding")) return m_encoding(true);
  return DataReceiver::Ignore();
}

void SignatureMaker::EndField(unsigned long long) {}

LineReceiver& SignatureMaker::StartBody(unsigned long long) {
  // Parts of another type do not use up the count. Sixteen signatures are read and the seventeenth
  // is ignored.
  if (m_contentType.Type() != MIMEType::applicationPKCS7Signature || !m_set || m_parts >= kMaxSignatures) {
    return LineReceiver::Ignore();
  }
  ++m_parts;
  // The captured value may carry blanks around the name.
  return m_decoder(TrimAsciiWhitespace(ConstData(m_encoding.Text())), m_signature(m_set->PKCS7()));
}

void SignatureMaker::ReceiveEnd(unsigned long long) {}

MessageReceiver& SignedMessageMaker::operator()(LineReceiver& content, SignatureSet& set) {
  m_content = &content;
  m_set = &set;
  return *this;
}

void SignedMessageMaker::Start(unsigned long long) {
  // Signatures left from an earlier message would otherwise be checked against this one's digests.
  // m_set is used unchecked, so operator() must have run before.
  m_set->PKCS7().Clear();
  m_contentType.Reset(MIMEType::textPlain);
}

DataReceiver& SignedMessageMaker::StartField(unsigned long long, ConstData name) {
  return IsNamed(name, "content-type") ? m_fieldMaker(m_contentType) : DataReceiver::Ignore();
}

void SignedMessageMaker::EndField(unsigned long long) {}

LineReceiver& SignedMessageMaker::StartBody(unsigned long long) {
  if (m_contentType.Type() != MIMEType::multipartSigned) throw NotASignedMessage();
  DataReceiver& hashes = m_hashes(m_contentType.Micalg());
  // Configuring m_signatureMaker here also sets its part count back to zero for this message.
  m_splitter(*m_content, hashes, m_signatureParts(m_signatureMaker(*m_set)));
  m_boundary = m_contentType.Boundary();
  return m_multipart(m_splitter, UTF8Ref(m_boundary));
}

// The digests are complete only now, so the content receiver has already had the lines when a
// signature fails; it must not act on them before the verdict.
void SignedMessageMaker::ReceiveEnd(unsigned long long) { m_set->VerifySigners(m_hashes); }

void VerifySignature(ConstData message, LineReceiver& content, SignatureSet& set,
                     SignatureAcceptancePolicy const& policy) {
  SignedMessageMaker reader;
  MessageMaker messageMaker(reader(content, set));
  LineMaker lines(messageMaker);
  // Ending the lines ends the reader, whose ReceiveEnd verifies the signers; authorisation builds
  // on that result and must follow it.
  StartReceiveAndEnd(lines, message);
  set.AuthorizeSigners(policy);
  set.ThrowAuthorizationError();
}

void VerifySignature(UStringRef<UTF8> const& message, LineReceiver& content, SignatureSet& set,
                     SignatureAcceptancePolicy const& policy) {
  VerifySignature(ConstData(message.begin(), message.end()), content, set, policy);
}

void VerifySignature(UStringRef<IANANamedTextEncoding> const& message, LineReceiver& content,
                     SignatureSet& set, SignatureAcceptancePolicy const& policy) {
  // The bytes are taken as they stand: converting the text would change what the digests cover.
  VerifySignature(ConstData(reinterpret_cast<unsigned char const*>(message.begin()),
                            reinterpret_cast<unsigned char const*>(message.end())),
                  content, set, policy);
}

// The members point at one another, so an entry must not move; the vector therefore holds it by
// pointer and can grow freely.
struct CheckSignatureSplitterFactory::Entry {
  HashSet hashes;
  SignatureSet signatures;
  MessageMaker content;
  SignatureMaker signatureMaker;
  MessageMaker signatureParts;
  SignatureSplitter splitter;
  MultipartSplitter multipart;
};

// Defined here because destroying the entries needs the complete Entry type.
CheckSignatureSplitterFactory::CheckSignatureSplitterFactory() = default;
CheckSignatureSplitterFactory::~CheckSignatureSplitterFactory() = default;

LineReceiver& CheckSignatureSplitterFactory::CreateSplitter(MessageReceiver& target,
                                                            ContentTypeReceiver& contentType) {
  m_entries.push_back(std::make_unique<Entry>());
  // Nested signed bodies each get their own digests and signatures, so an inner body cannot
  // disturb the outer one's.
  Entry& entry = *m_entries.back();
  entry.content(target);
  entry.signatureParts(entry.signatureMaker(entry.signatures));
  DataReceiver& hashes = entry.hashes(contentType.Micalg());
  entry.splitter(entry.content, hashes, entry.signatureParts);
  std::string_view const boundary = contentType.Boundary();
  return entry.multipart(entry.splitter, UTF8Ref(boundary));
}

void CheckSignatureSplitterFactory::Release(LineReceiver& splitter) {
  // Bodies nest, so the newest ends first; a splitter that is not the newest is left alone.
  if (!m_entries.empty() && &m_entries.back()->multipart == &splitter) m_entries.pop_back();
}

void CheckSignatureSplitterFactory::VerifyLatest(SignatureAcceptancePolicy const& policy) {
  if (m_entries.empty()) throw NoVerifiedSignature();
  Entry& entry = *m_entries.back();
  // Works on the newest entry, so it must run before Release removes it.
  entry.signatures.VerifySigners(entry.hashes);
  entry.signatures.AuthorizeSigners(policy);
  entry.signatures.ThrowAuthorizationError();
}
