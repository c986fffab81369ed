#pragma once
// The parts of a signed body as a multipart splitter delivers them: the first part is the signed
// content, every later part a signature. The splitter hands the content to its reader and, at
// the same time, to the digests, in the canonical form with CR LF line ends over which it was
// signed; the remover keeps the content and drops the signatures.

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"

class SignatureSplitter : public LineReceiver {
 public:
  SignatureSplitter() = default;
  SignatureSplitter(LineReceiver& content, DataReceiver& hash, LineReceiver& signature);
  // Re-binds and expects a first part again.
  SignatureSplitter& operator()(LineReceiver& content, DataReceiver& hash, LineReceiver& signature);
  void Reset() { m_firstPart = true; }

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

  unsigned long long ContentStart() const { return m_contentStart; }
  unsigned long long ContentEnd() const { return m_contentEnd; }

 private:
  LineReceiver* m_content = &LineReceiver::Ignore();
  DataReceiver* m_hash = &DataReceiver::Ignore();
  LineReceiver* m_signature = &LineReceiver::Ignore();
  unsigned long long m_contentStart = 0;
  unsigned long long m_contentEnd = 0;
  bool m_firstPart = true;
};

// The splitter with nothing to digest and nowhere to send the signatures.
class SignatureRemover : public SignatureSplitter {
 public:
  explicit SignatureRemover(LineReceiver& target)
      : SignatureSplitter(target, DataReceiver::Ignore(), LineReceiver::Ignore()) {}
};
