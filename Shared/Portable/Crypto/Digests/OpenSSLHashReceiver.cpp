#include "Crypto/Digests/OpenSSLHashReceiver.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "Files/FileIO.h"

OpenSSLHashReceiver& OpenSSLHashReceiver::operator()(EVP_MD const* digest) {
  m_digest = digest;
  m_value = OpenSSLHashValue();
  return *this;
}

OpenSSLHashReceiver& OpenSSLHashReceiver::operator()(std::int32_t nid) {
  return (*this)(EVPInitializer::The().Get(nid));
}

void OpenSSLHashReceiver::Start() {
  AutoBIODeque chain;
  chain = NewDigestBIO(m_digest);
  chain.PushBack(NewBIO(BIO_s_null()));
  m_chain = std::move(chain);
  m_value = OpenSSLHashValue();
}

void OpenSSLHashReceiver::Receive(ConstData data) {
  m_value = OpenSSLHashValue();
  m_chain.Front() << data;
}

void OpenSSLHashReceiver::ReceiveEnd() {
  m_value = OpenSSLHashValue();
  FlushBIO(m_chain.Front());
}

OpenSSLHashValue const& OpenSSLHashReceiver::Value() const {
  // A receiver that was never started has no digest to read: its value stays empty. The digest
  // is finished on a copy of the filter's context, which stays open: a signature check that
  // reads the context through Bio() afterwards still finds the content's digest.
  if (m_value.Length() == 0 && !m_chain.IsEmpty() && m_digest) {
    EVP_MD_CTX* context = nullptr;
    if (BIO_get_md_ctx(m_chain.Front(), &context) <= 0 || !context) return m_value;
    AutoEVP_MD_CTX const copy;
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_MD_CTX_copy_ex(copy.Get(), context) || !EVP_DigestFinal_ex(copy.Get(), bytes, &length))
      return m_value;
    m_value = OpenSSLHashValue(ConstData(bytes, bytes + length), EVP_MD_get_type(m_digest));
  }
  return m_value;
}

OpenSSLHashValue HashData(ConstData data, EVP_MD const* digest) {
  OpenSSLHashReceiver receiver;
  StartReceiveAndEnd(receiver(digest), data);
  return receiver.Value();
}

OpenSSLHashValue HashData(ConstData data, std::int32_t nid) { return HashData(data, GetEVP_MD(nid)); }

OpenSSLHashValue HashFile(FileLocation const& location, EVP_MD const* digest, unsigned long long start) {
  OpenSSLHashReceiver receiver;
  ReadFile(location, receiver(digest), start);
  return receiver.Value();
}

OpenSSLHashValue HashFile(FileLocation const& location, EVP_MD const* digest, unsigned long long start,
                          unsigned long long end) {
  OpenSSLHashReceiver receiver;
  ReadFile(location, receiver(digest), start, end);
  return receiver.Value();
}
