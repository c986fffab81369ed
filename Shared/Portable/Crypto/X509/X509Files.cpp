#include "Crypto/X509/X509Files.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Crypto/Base/SecureRandom.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"
#include "Files/FileErrors.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Formats/MIME/TransferEncodings.h"

namespace {

constexpr int kAttempts = 16;

std::string LocalPath(FileLocation const& location) {
  auto const path = location.LocalPath();
  return std::string(reinterpret_cast<char const*>(path.begin()), path.SizeInUnits());
}

// The bytes written to a memory BIO so far.
std::string MemoryContent(BIO* memory) {
  char* data = nullptr;
  long const length = BIO_get_mem_data(memory, &data);
  return length > 0 ? std::string(data, std::size_t(length)) : std::string();
}

// Writes the bytes as the target's whole content: into a new file beside it, created
// exclusively (never through a link) with the mode before a byte is written, synced and moved
// over the target.
void ReplaceFile(ConstData bytes, FileLocation const& target, char const* prefix, mode_t mode) {
  FileLocation const folder = target.Parent();
  FileLocation temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(SecureRandom64()));
    temporary = FileLocation(folder, UTF8Ref(std::string(prefix) + suffix));
    fd = ::open(LocalPath(temporary).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                mode);
    if (fd < 0 && errno != EEXIST) throw FileIOError(temporary, errno);
  }
  if (fd < 0) throw FileIOError(temporary, EEXIST);
  try {
    // The umask may have taken bits away; the mode is set exactly.
    if (::fchmod(fd, mode) != 0) throw FileIOError(temporary, errno);
    ConstData rest = bytes;
    while (!rest.empty()) {
      ssize_t const written = ::write(fd, rest.begin(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        throw FileIOError(temporary, errno);
      }
      rest = rest.From(std::uint64_t(written));
    }
    if (::fsync(fd) != 0) throw FileIOError(temporary, errno);
    int const closed = ::close(fd);
    fd = -1;
    if (closed != 0) throw FileIOError(temporary, errno);
    ForceMoveFile(temporary, target);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(LocalPath(temporary).c_str());
    throw;
  }
}

AutoBIO MemoryBIO() { return NewBIO(BIO_s_mem()); }

}  // namespace

AutoBIO NewFileReadBIO(FileLocation const& location) {
  AutoBIO bio = NewBIO(BIO_s_file());
  if (BIO_read_filename(bio.Get(), LocalPath(location).c_str()) <= 0) throw BIO_read_filenameFailed();
  return bio;
}

AutoBIO NewFileWriteBIO(FileLocation const& location) {
  AutoBIO bio = NewBIO(BIO_s_file());
  if (BIO_write_filename(bio.Get(), const_cast<char*>(LocalPath(location).c_str())) <= 0) {
    throw BIO_write_filenameFailed();
  }
  return bio;
}

AutoX509 ReadX509File(FileLocation const& location) {
  CheckOpenSSLInitialized();
  AutoBIO const bio = NewFileReadBIO(location);
  return PEMReadX509(bio.Get());
}

bool IsValidX509File(FileLocation const& location) {
  try {
    return !ReadX509File(location).IsEmpty();
  } catch (...) {
    return false;
  }
}

AutoX509Stack ReadMultipleX509FromFile(FileLocation const& location) {
  CheckOpenSSLInitialized();
  AutoBIO const bio = NewFileReadBIO(location);
  return PEMReadOneOrMoreX509(bio.Get());
}

AutoX509Stack ReadX509FilesIntoStack(std::set<FileLocation> const& locations) {
  AutoX509Stack stack = CreateX509Stack();
  for (FileLocation const& location : locations) {
    AutoX509 const certificate = ReadX509File(location);
    PushX509(stack, certificate.Get());
  }
  return stack;
}

AutoX509 ReadX509String(std::string const& text) {
  CheckOpenSSLInitialized();
  AutoBIO const bio = NewBIO(ConstData(std::string_view(text)));
  return PEMReadX509(bio.Get());
}

AutoX509 ReadX509UString(UStringRef<UTF8> const& text) {
  CheckOpenSSLInitialized();
  AutoBIO const bio = NewBIO(ConstData(text));
  return PEMReadX509(bio.Get());
}

void PEMWriteX509File(X509* certificate, FileLocation const& location) {
  AutoBIO const memory = MemoryBIO();
  PEMWriteX509(memory.Get(), certificate);
  std::string const text = MemoryContent(memory.Get());
  ReplaceFile(ConstData(std::string_view(text)), location, "TempCertificate", 0644);
}

void PEMWriteX509StackFile(STACK_OF(X509) * stack, FileLocation const& location) {
  AutoBIO const memory = MemoryBIO();
  for (int i = 0; i < sk_X509_num(stack); ++i) {
    PEMWriteX509(memory.Get(), sk_X509_value(stack, i));
    memory.Get() << "\n"_cd;
  }
  std::string const text = MemoryContent(memory.Get());
  ReplaceFile(ConstData(std::string_view(text)), location, "TempCertificates", 0644);
}

AutoX509Stack ReadX509StackString(UStringRef<UTF8> const& bytes) {
  AutoX509Stack stack = CreateX509Stack();
  ConstBuffer input{ConstData(bytes)};
  ReadX509Stack(input, stack.Get());
  return stack;
}

AutoX509Stack ReadX509StackFile(FileLocation const& location) {
  // The DER form is binary: the file's bytes are taken as they are, never converted as text.
  std::string const bytes = ReadFileIntoRawString(location);
  return ReadX509StackString(UTF8Ref(bytes));
}

AutoX509Stack ReadBase64EncodedX509StackString(UStringRef<UTF8> const& text) {
  std::vector<unsigned char> const bytes = Base64Decode(ConstData(text));
  return ReadX509StackString(UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size()));
}

void WriteX509StackFile(STACK_OF(X509) * stack, FileLocation const& location) {
  std::string const bytes = WriteX509StackString(stack);
  ReplaceFile(ConstData(std::string_view(bytes)), location, "TempCertificateStack", 0644);
}

AutoX509_CRL ReadCRLFile(FileLocation const& location) {
  AutoBIO const bio = NewFileReadBIO(location);
  X509_CRL* const crl = PEM_read_bio_X509_CRL(bio.Get(), nullptr, NoPEMPassword, nullptr);
  if (!crl) throw ReadCRLFile_Failed();
  return AutoX509_CRL(crl);
}

AutoX509_CRLStack ReadCRLStackFile(FileLocation const& location) {
  std::string const bytes = ReadFileIntoRawString(location);
  AutoX509_CRLStack stack = CreateX509_CRLStack();
  ConstBuffer input{ConstData(std::string_view(bytes))};
  ReadX509_CRLStack(input, stack.Get());
  return stack;
}

AutoX509_CRLStack ReadBase64EncodedCRLStackString(std::string const& text) {
  std::vector<unsigned char> const bytes = Base64Decode(ConstData(std::string_view(text)));
  AutoX509_CRLStack stack = CreateX509_CRLStack();
  ConstBuffer input{ConstData(bytes.data(), bytes.size())};
  ReadX509_CRLStack(input, stack.Get());
  return stack;
}

void WriteX509_REQFile(X509_REQ* request, FileLocation const& location) {
  try {
    AutoBIO const memory = MemoryBIO();
    if (!request || PEM_write_bio_X509_REQ(memory.Get(), request) != 1) throw WriteX509_REQFileFailed();
    std::string const text = MemoryContent(memory.Get());
    ReplaceFile(ConstData(std::string_view(text)), location, "TempCertificateRequest", 0644);
  } catch (WriteX509_REQFileFailed const&) {
    throw;
  } catch (...) {
    throw WriteX509_REQFileFailed();
  }
}

void WriteSecurePrivateKey(EVP_PKEY* key, FileLocation const& location, bool) {
  AutoBIO const memory = MemoryBIO();
  WritePrivateKey(memory.Get(), key, nullptr, UStringRef<UTF8>());
  std::string text = MemoryContent(memory.Get());
  try {
    ReplaceFile(ConstData(std::string_view(text)), location, "TempSecurePrivateKey", 0600);
  } catch (...) {
    OPENSSL_cleanse(text.data(), text.size());
    throw;
  }
  OPENSSL_cleanse(text.data(), text.size());
}

AutoEVP_PKEY ReadSecurePrivateKey(FileLocation const& location, bool) {
  std::string text = ReadFileIntoRawString(location);
  AutoEVP_PKEY key;
  try {
    AutoBIO const bio = NewBIO(ConstData(std::string_view(text)));
    key = ReadPrivateKey(bio.Get(), ConstData());
  } catch (...) {
    OPENSSL_cleanse(text.data(), text.size());
    throw;
  }
  OPENSSL_cleanse(text.data(), text.size());
  return key;
}
