/*
 * Computes hex digests of files and of byte ranges in memory. Both paths start an
 * OpenSSLHashReceiver for the requested algorithm, feed it piece by piece and give the interrupter
 * a chance to throw after each piece. Such an exception unwinds through the owners of the
 * descriptor and the buffer, so neither leaks. ReceiveEnd has to come before the value is read.
 */
#include "Client/InspectorContexts/OpenSSLCryptoInspectorContext.h"

#include <fcntl.h>
#include <openssl/obj_mac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Core/Owned.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

constexpr char kInvalidHashAlgorithm[] = "Invalid hash algorithm";
constexpr char kInvalidHashFipsAlgorithm[] = "Hash algorithm not available in fips mode";

std::int32_t NidOf(HashAlgorithm::Type type) {
  switch (type) {
    case HashAlgorithm::MD5:
      return NID_md5;
    case HashAlgorithm::SHA1:
      return NID_sha1;
    case HashAlgorithm::SHA224:
      return NID_sha224;
    case HashAlgorithm::SHA256:
      return NID_sha256;
    case HashAlgorithm::SHA384:
      return NID_sha384;
    case HashAlgorithm::SHA512:
      return NID_sha512;
  }
  // Reached by a number cast to the enum that matches no case.
  throw InvalidHashAlgorithm();
}

void StartDigest(OpenSSLHashReceiver& receiver, HashAlgorithm::Type type) {
  std::int32_t const nid = NidOf(type);
  try {
    receiver(nid).Start();
  } catch (NewDigestBIOFailed const&) {
    // Only MD5 in FIPS mode gets the specific error; every other start failure is rethrown
    // unchanged.
    if (type == HashAlgorithm::MD5 && CurrentFIPSMode())
      throw InvalidHashFipsAlgorithm();
    throw;
  }
}

}  // namespace

ConstData InvalidHashAlgorithm::Message() const { return ConstData(std::string_view(kInvalidHashAlgorithm)); }
ConstData InvalidHashFipsAlgorithm::Message() const {
  return ConstData(std::string_view(kInvalidHashFipsAlgorithm));
}

void OpenSSLCryptoInspectorContext::AskInterrupter() const {
  // Without an interrupter the digest simply runs to its end.
  if (m_hashInterrupter && !m_hashInterrupter->TooSoon()) m_hashInterrupter->ThrowInterruptingEvent();
}

std::string OpenSSLCryptoInspectorContext::HashFile(FileLocation const& location, HashAlgorithm::Type type) const {
  int const fd = ::open(location.LocalPath().Get(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw FileIOError(location, errno);
  Owned<int, DisposeFDByClose> const file(fd);
  // Examines the open descriptor rather than the path, so the file tested is the file read even if
  // the path is replaced meanwhile.
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw FileIOError(location, errno);
  if (!S_ISREG(status.st_mode)) throw NotARegularFile(location, 0);
  OpenSSLHashReceiver receiver;
  StartDigest(receiver, type);
  std::unique_ptr<unsigned char[]> const buffer(new unsigned char[kFilePieceBytes]);
  for (;;) {
    ssize_t const got = ::read(file.Get(), buffer.get(), kFilePieceBytes);
    if (got < 0) {
      // A signal that arrives before any byte was read is no failure; the read is repeated.
      if (errno == EINTR) continue;
      throw FileIOError(location, errno);
    }
    if (got == 0) break;
    receiver.Receive(ConstData(buffer.get(), buffer.get() + got));
    AskInterrupter();
  }
  receiver.ReceiveEnd();
  return receiver.Value().AsHexString();
}

std::string OpenSSLCryptoInspectorContext::HashConstData(ConstData const& data, HashAlgorithm::Type type) const {
  OpenSSLHashReceiver receiver;
  StartDigest(receiver, type);
  // 5,000 bytes go in as 2,048, 2,048 and 904; empty data skips the loop and yields the digest of
  // the empty message.
  for (std::size_t at = 0; at < data.size(); at += kDataPieceBytes) {
    std::size_t const length = std::min(kDataPieceBytes, data.size() - at);
    receiver.Receive(ConstData(data.begin() + at, data.begin() + at + length));
    AskInterrupter();
  }
  receiver.ReceiveEnd();
  return receiver.Value().AsHexString();
}
