// Signed messages as they arrive from outside: the verifying reader fed in pieces must give the
// content lines and signatures the whole message gives, and the reader that ignores signatures
// must give the same content lines. Nothing the input holds may be accepted, since no signer is
// trusted, and no revocation list the input carries may reach the revocation store, since no
// authority is trusted either. The first byte seeds the piece lengths.

#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "FuzzInput.h"

namespace {

class Lines : public LineReceiver {
 public:
  void Start(unsigned long long position) override {
    Add('S', position);
    text += ':';
  }
  void Receive(ConstData piece) override { text += fuzz::AsString(piece); }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override { Add('|', lineBreak.Start()); }
  void ReceiveEnd(unsigned long long position) override { Add('E', position); }
  std::string text;

 private:
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal joined
  // before a temporary string.
  void Add(char mark, unsigned long long position) {
    text += mark;
    text += std::to_string(position);
  }
};

class TrustingNobody : public PKCS7SignaturePolicy {
 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

struct Outcome {
  std::string lines;
  std::size_t signatures = 0;
  bool failed = false;
};

Outcome Verify(std::vector<ConstData> const& pieces) {
  Outcome outcome;
  Lines lines;
  SignatureSet set;
  SignedMessageMaker reader;
  MessageMaker messages(reader(lines, set));
  LineMaker lineMaker(messages);
  try {
    lineMaker.Start();
    for (ConstData piece : pieces) lineMaker.Receive(piece);
    lineMaker.ReceiveEnd();
    set.AuthorizeSigners(TrustingNobody());
    set.ThrowAuthorizationError();
    fuzz::Fail("a message without a trusted signer was accepted");
  } catch (DebuggableException const&) {
    outcome.failed = true;
  }
  outcome.lines = lines.text;
  outcome.signatures = set.SignatureCount();
  return outcome;
}

std::string ContentOnly(ConstData message, bool& failed) {
  Lines lines;
  MultipartSignedSignatureIgnorer ignorer;
  MultipartSignedSplitter splitter;
  MessageMaker messages(splitter(ignorer(lines)));
  LineMaker lineMaker(messages);
  try {
    StartReceiveAndEnd(lineMaker, message);
  } catch (DebuggableException const&) {
    failed = true;
  }
  return lines.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  fuzz::InputCursor cursor(data, size);
  ConstData const seed = cursor.Take(1);
  ConstData const message = cursor.Rest();
  Outcome const whole = Verify({message});
  Outcome const pieces = Verify(fuzz::Pieces(message, seed));
  fuzz::Check(whole.lines == pieces.lines, "content lines depend on the pieces");
  fuzz::Check(whole.signatures == pieces.signatures, "signatures depend on the pieces");
  bool ignoringFailed = false;
  std::string const content = ContentOnly(message, ignoringFailed);
  if (!ignoringFailed) fuzz::Check(content == whole.lines, "the readers disagree on the content");
  fuzz::Check(X509RevocationStore::The().IsEmpty(), "a list signed by no trusted authority was kept");
  return 0;
}
