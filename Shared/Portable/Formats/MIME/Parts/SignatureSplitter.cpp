#include "Formats/MIME/Parts/SignatureSplitter.h"

namespace {
constexpr unsigned char kCRLF[] = {'\r', '\n'};
}

SignatureSplitter::SignatureSplitter(LineReceiver& content, DataReceiver& hash, LineReceiver& signature) {
  (*this)(content, hash, signature);
}

SignatureSplitter& SignatureSplitter::operator()(LineReceiver& content, DataReceiver& hash,
                                                 LineReceiver& signature) {
  m_content = &content;
  m_hash = &hash;
  m_signature = &signature;
  m_firstPart = true;
  return *this;
}

void SignatureSplitter::Start(unsigned long long position) {
  if (!m_firstPart) return m_signature->Start(position);
  m_contentStart = m_contentEnd = position;
  m_content->Start(position);
  m_hash->Start();
}

void SignatureSplitter::Receive(ConstData text) {
  if (!m_firstPart) return m_signature->Receive(text);
  m_content->Receive(text);
  m_hash->Receive(text);
}

void SignatureSplitter::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (!m_firstPart) return m_signature->ReceiveLineBreak(lineBreak);
  m_content->ReceiveLineBreak(lineBreak);
  // The signature was made over CR LF line ends, whatever breaks the message arrived with.
  m_hash->Receive(ConstData(kCRLF, kCRLF + 2));
}

void SignatureSplitter::ReceiveEnd(unsigned long long position) {
  if (!m_firstPart) return m_signature->ReceiveEnd(position);
  m_content->ReceiveEnd(position);
  m_hash->ReceiveEnd();
  m_contentEnd = position;
  m_firstPart = false;
}
