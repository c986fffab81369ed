/*
 * Represents a digest as an algorithm NID plus raw bytes, and converts it to and from names, hex
 * text, OpenSSL filters and a stored binary record. Six algorithms are known, and the name lookup,
 * the NID table and EVPInitializer::Get must agree on them. Names are resolved to a NID first,
 * with 0 meaning unknown, and SanitizeAlgorithm turns an unknown one into an exception before a
 * value takes it. The OpenSSL digest objects are registered once on first use and cached, after a
 * check that the library is initialised. HashAlgorithms, a list of names, uses the same lookup to
 * validate and compare its entries.
 */
#include "Crypto/Digests/OpenSSLHashValue.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <cstring>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/HexCoder.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/DataReader.h"

namespace {

UStringRef<UTF8> Utf8(std::string const& text) { return UTF8Ref(text); }

// The name is the canonical lower-case spelling that LookupHashAlgorithmName returns; the
// description is the form with a hyphen.
struct Algorithm {
  std::int32_t nid;
  char const* name;
  char const* description;  // null: none
};

constexpr Algorithm kAlgorithms[] = {
    {NID_md5, "md5", nullptr},         {NID_sha1, "sha1", "SHA-1"},       {NID_sha224, "sha224", "SHA-224"},
    {NID_sha256, "sha256", "SHA-256"}, {NID_sha384, "sha384", "SHA-384"}, {NID_sha512, "sha512", "SHA-512"},
};

Algorithm const* Find(std::int32_t nid) {
  for (Algorithm const& algorithm : kAlgorithms)
    if (algorithm.nid == nid) return &algorithm;
  return nullptr;
}

// Only the text is folded to lower case, so the prefix must be passed in lower case or it cannot
// match.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw InvalidHexDigit();
}

// Writes the least significant byte first whatever the host's byte order, so 20 becomes 14 00 00
// 00 in hex. GetUInt32 is its inverse.
void PutUInt32(DataWriter& writer, std::uint32_t n) {
  unsigned char const bytes[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  writer << ConstData(bytes, bytes + 4);
}

std::uint32_t GetUInt32(DataReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, bytes + 4);
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

// Stands where a record's length would be and marks the longer form. It cannot be mistaken for a
// length, since those stay within kMaxLength.
constexpr std::uint32_t kExtendedRecord = 0xFFFFFFFF;

}  // namespace

InvalidHashAlgorithmNID::InvalidHashAlgorithmNID(std::int32_t nid)
    : ExceptionPL(Utf8("Invalid hash algorithm NID (" + std::to_string(nid) + ")")) {}
InvalidHashAlgorithmName::InvalidHashAlgorithmName(std::string_view name)
    : ExceptionPL(Utf8("Invalid hash algorithm name (" + std::string(name) + ")")) {}
OpenSSLBadHashValueAlgorithm::OpenSSLBadHashValueAlgorithm(std::int32_t nid)
    : ExceptionPL(Utf8("Bad OpenSSLHashValue algorithm NID (" + std::to_string(nid) + ")")) {}
OpenSSLBadHashValueAlgorithm::OpenSSLBadHashValueAlgorithm(std::string_view name)
    : ExceptionPL(Utf8("Bad OpenSSLHashValue algorithm (" + std::string(name) + ")")) {}
OpenSSLNoAlgorithm::OpenSSLNoAlgorithm() : ExceptionPL(Utf8("No algorithm specified in OpenSSLHashValue.")) {}

// Returns 0 for an unknown name. One "pgp-" or "rsa-" prefix and one hyphen after "sha" are
// skipped, in any case: "pgp-SHA-256" becomes "SHA-256", then "-256", then "256", and gives
// NID_sha256. What remains must match in full, so "sha2567" gives 0.
std::int32_t LookupHashAlgorithmNID(std::string_view name) {
  if (StartsWithIgnoringCase(name, "pgp-") || StartsWithIgnoringCase(name, "rsa-")) name.remove_prefix(4);
  if (!name.empty() && name.size() == 3 && StartsWithIgnoringCase(name, "md5")) return NID_md5;
  if (!StartsWithIgnoringCase(name, "sha")) return 0;
  name.remove_prefix(3);
  if (!name.empty() && name.front() == '-') name.remove_prefix(1);
  if (name == "1") return NID_sha1;
  if (name == "224") return NID_sha224;
  if (name == "256") return NID_sha256;
  if (name == "384") return NID_sha384;
  if (name == "512") return NID_sha512;
  return 0;
}

bool IsValidHashAlgorithmName(std::string_view name) { return LookupHashAlgorithmNID(name) != 0; }

std::string LookupHashAlgorithmName(std::int32_t nid) {
  if (Algorithm const* algorithm = Find(nid)) return algorithm->name;
  throw InvalidHashAlgorithmNID(nid);
}

bool IsValidHashAlgorithmNID(std::int32_t nid) {
  try {
    LookupHashAlgorithmName(nid);
    return true;
  } catch (InvalidHashAlgorithmNID const&) {
    return false;
  }
}

// Unlike the name lookup, this also throws for MD5, which is in the table without a description.
std::string LookupHashAlgorithmDescription(std::int32_t nid) {
  Algorithm const* algorithm = Find(nid);
  if (!algorithm || !algorithm->description) throw InvalidHashAlgorithmNID(nid);
  return algorithm->description;
}

// Maps a signature algorithm's NID to that of its digest. NIDs below 66 are answered with SHA-1,
// and those that match no case come back unchanged, so NID_sha256 stays itself and the result need
// not be one of the six.
std::int32_t GetNID(std::int32_t signatureNID) {
  if (signatureNID < 66) return NID_sha1;
  if (signatureNID == NID_sha256WithRSAEncryption) return NID_sha256;
  if (signatureNID == NID_sha384WithRSAEncryption) return NID_sha384;
  return signatureNID;
}

// Registration puts the digest in OpenSSL's name table, where a lookup by name can find it.
void AddHash(EVP_MD const* digest) {
  if (EVP_add_digest(digest) == 0) throw EVP_add_digest_Failed();
}

namespace {

// Registered inside the guarded initialisation, so concurrent first users wait for it; a
// failure leaves the static uninitialised and the next call tries again.
EVP_MD const* Registered(EVP_MD const* digest) {
  AddHash(digest);
  return digest;
}

}  // namespace

EVPInitializer& EVPInitializer::The() {
  // Runs on every call, ahead of the static, so no digest is fetched or registered before the
  // library has been checked.
  CheckOpenSSLInitialized();
  static EVPInitializer instance;
  return instance;
}

namespace {

// One cached, registered digest per OpenSSL constructor.
template <EVP_MD const* (*Make)()>
EVP_MD const* Cached() {
  // Make is a template argument, so each OpenSSL constructor has its own static; passed as a
  // function argument, all of them would share the first digest cached.
  static EVP_MD const* const digest = Registered(Make());
  return digest;
}

}  // namespace

EVP_MD const* EVPInitializer::Md5() { return Cached<EVP_md5>(); }
EVP_MD const* EVPInitializer::Sha1() { return Cached<EVP_sha1>(); }
EVP_MD const* EVPInitializer::Sha224() { return Cached<EVP_sha224>(); }
EVP_MD const* EVPInitializer::Sha256() { return Cached<EVP_sha256>(); }
EVP_MD const* EVPInitializer::Sha384() { return Cached<EVP_sha384>(); }
EVP_MD const* EVPInitializer::Sha512() { return Cached<EVP_sha512>(); }

// Null means that the NID is not supported, and callers must expect it; GetEVP_MD passes it on,
// also for an unknown name, which arrives here as 0.
EVP_MD const* EVPInitializer::Get(std::int32_t nid) {
  switch (nid) {
    case NID_md5:
      return Md5();
    case NID_sha1:
      return Sha1();
    case NID_sha224:
      return Sha224();
    case NID_sha256:
      return Sha256();
    case NID_sha384:
      return Sha384();
    case NID_sha512:
      return Sha512();
    default:
      return nullptr;
  }
}

EVP_MD const* GetEVP_MD(std::int32_t nid) { return EVPInitializer::The().Get(nid); }
EVP_MD const* GetEVP_MD(std::string_view name) { return GetEVP_MD(LookupHashAlgorithmNID(name)); }
EVP_MD const* Md5() { return EVPInitializer::The().Md5(); }
EVP_MD const* Sha1() { return EVPInitializer::The().Sha1(); }
EVP_MD const* Sha224() { return EVPInitializer::The().Sha224(); }
EVP_MD const* Sha256() { return EVPInitializer::The().Sha256(); }
EVP_MD const* Sha384() { return EVPInitializer::The().Sha384(); }
EVP_MD const* Sha512() { return EVPInitializer::The().Sha512(); }
// Must name the same algorithm as DefaultNonSecurityHashName below; change the two together.
EVP_MD const* DefaultNonSecurityHash() { return Sha256(); }
char const* DefaultNonSecurityHashName() { return "sha256"; }

OpenSSLHashValue::OpenSSLHashValue(std::int32_t nid) : m_algorithm(SanitizeAlgorithm(nid)) {}
OpenSSLHashValue::OpenSSLHashValue(std::string_view name) : m_algorithm(GetAlgorithmByName(name)) {}
OpenSSLHashValue::OpenSSLHashValue(ConstData bytes, std::int32_t nid) : m_algorithm(SanitizeAlgorithm(nid)) {
  SetData(bytes);
}
OpenSSLHashValue::OpenSSLHashValue(ConstData bytes, std::string_view name)
    : m_algorithm(GetAlgorithmByName(name)) {
  SetData(bytes);
}

// Accepts just the NIDs in the table and reports others, 0 included, with this class's own
// exception instead of the lookup's.
std::int32_t OpenSSLHashValue::SanitizeAlgorithm(std::int32_t nid) {
  if (!IsValidHashAlgorithmNID(nid)) throw OpenSSLBadHashValueAlgorithm(nid);
  return nid;
}

std::int32_t OpenSSLHashValue::GetAlgorithmByName(std::string_view name) {
  return SanitizeAlgorithm(LookupHashAlgorithmNID(name));
}

// Too many bytes do not throw: the value keeps its algorithm but has length 0, and so compares
// equal to nothing. The length is not compared with the algorithm's digest size.
void OpenSSLHashValue::SetData(ConstData bytes) {
  if (bytes.size() > kMaxLength) {
    m_length = 0;
    return;
  }
  // An empty range may hold null pointers, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(m_bytes, bytes.begin(), bytes.size());
  m_length = bytes.size();
}

// The check throws before the assignment, so a refused algorithm leaves the old one in place. The
// bytes are not touched.
std::int32_t OpenSSLHashValue::SetAlgorithm(std::int32_t nid) { return m_algorithm = SanitizeAlgorithm(nid); }
std::int32_t OpenSSLHashValue::SetAlgorithm(std::string_view name) {
  return m_algorithm = GetAlgorithmByName(name);
}

std::int32_t OpenSSLHashValue::GetAlgorithm() const {
  if (m_algorithm == 0) throw OpenSSLNoAlgorithm();
  return m_algorithm;
}

// Without an algorithm this throws InvalidHashAlgorithmNID, where GetAlgorithm throws
// OpenSSLNoAlgorithm; a caller has to catch the one that fits.
std::string OpenSSLHashValue::GetAlgorithmName() const { return LookupHashAlgorithmName(m_algorithm); }

std::string OpenSSLHashValue::AsHexString() const { return HexEncode(Bytes()); }
AutoUString<UTF8> OpenSSLHashValue::AsHexUString() const { return HexEncodeU(Bytes()); }

// A value without bytes or without an algorithm is unequal to everything, itself included, so two
// failed digests never pass for a match.
bool operator==(OpenSSLHashValue const& a, OpenSSLHashValue const& b) {
  if (a.m_length == 0 || b.m_length == 0 || a.m_algorithm == 0 || b.m_algorithm == 0) return false;
  return a.m_algorithm == b.m_algorithm && a.m_length == b.m_length &&
         std::memcmp(a.m_bytes, b.m_bytes, a.m_length) == 0;
}

// On a digest filter, BIO_gets finishes the digest and yields its raw bytes, not a line of text.
// The bytes go straight into the value, and the return value is their count.
OpenSSLHashValue MakeOpenSSLHashValue(BIO* bio, std::int32_t nid) {
  OpenSSLHashValue value(nid);
  int const got = BIO_gets(bio, reinterpret_cast<char*>(value.m_bytes), int(OpenSSLHashValue::kMaxLength));
  // No digest to read (a filter that was never set up) leaves the value without bytes.
  value.m_length = got > 0 ? std::min<std::uint64_t>(std::uint64_t(got), OpenSSLHashValue::kMaxLength) : 0;
  return value;
}

OpenSSLHashValue MakeOpenSSLHashValue(BIO* bio, std::string_view name) {
  return MakeOpenSSLHashValue(bio, OpenSSLHashValue::GetAlgorithmByName(name));
}

// "0aF" gives the single byte 0x0A: the F is checked and dropped. Empty text gives a value without
// bytes. A bad digit throws InvalidHexDigit, and more than kMaxLength bytes throw DataOverflow.
// The NID is checked last, by the constructor.
OpenSSLHashValue MakeOpenSSLHashValueFromHex(std::string_view hex, std::int32_t nid) {
  unsigned char bytes[OpenSSLHashValue::kMaxLength];
  std::size_t length = 0;
  // Written as i + 1 < size because size - 1 would wrap around for empty text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (length == sizeof bytes) throw DataOverflow();
    bytes[length++] = static_cast<unsigned char>(HexValue(hex[i]) << 4 | HexValue(hex[i + 1]));
  }
  // A trailing unpaired digit is dropped, but it must still be a digit.
  if (hex.size() % 2 != 0) HexValue(hex.back());
  return OpenSSLHashValue(ConstData(bytes, bytes + length), nid);
}

OpenSSLHashValue MakeOpenSSLHashValueFromHex(std::string_view hex, std::string_view name) {
  return MakeOpenSSLHashValueFromHex(hex, OpenSSLHashValue::GetAlgorithmByName(name));
}

// Every failure becomes an empty result, be it a bad digit, too many bytes or an unknown
// algorithm, so the caller cannot tell which it was.
NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(std::string_view hex, std::int32_t nid) {
  try {
    return NullOr<OpenSSLHashValue>(MakeOpenSSLHashValueFromHex(hex, nid));
  } catch (...) {
    return NullOr<OpenSSLHashValue>();
  }
}

NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(std::string_view hex, std::string_view name) {
  try {
    return NullOr<OpenSSLHashValue>(MakeOpenSSLHashValueFromHex(hex, name));
  } catch (...) {
    return NullOr<OpenSSLHashValue>();
  }
}

// SHA-1 has a short form, the length and then the bytes: 4 + 20 = 24 bytes. Other algorithms put
// the marker in front and the NID at the end, so a SHA-256 value takes 4 + 4 + 32 + 4 = 44 bytes.
// The NID is fetched first, so a value without an algorithm throws before anything is written.
void DataSerialize(DataWriter& writer, OpenSSLHashValue const& value) {
  std::int32_t const nid = value.GetAlgorithm();
  if (nid != NID_sha1) PutUInt32(writer, kExtendedRecord);
  PutUInt32(writer, std::uint32_t(value.Length()));
  writer << value.Bytes();
  if (nid != NID_sha1) PutUInt32(writer, std::uint32_t(nid));
}

// The first number decides the form: the marker means that the real length follows and a NID
// closes the record, while any other number is itself the length of a SHA-1 value. The target is
// assigned last, so a failed read leaves it as it was.
void DataSerialize(DataReader& reader, OpenSSLHashValue& value) {
  std::uint32_t length = GetUInt32(reader);
  bool const extended = length == kExtendedRecord;
  if (extended) length = GetUInt32(reader);
  // Must come before the read below, which fills a buffer of kMaxLength bytes with as many bytes
  // as the record claims.
  if (length > OpenSSLHashValue::kMaxLength) throw FormatError();
  unsigned char bytes[OpenSSLHashValue::kMaxLength];
  reader >> Data(bytes, bytes + length);
  std::int32_t nid = NID_sha1;
  if (extended) {
    nid = static_cast<std::int32_t>(GetUInt32(reader));
    if (nid == 0) throw OpenSSLBadHashValueAlgorithm(0);
  }
  value = OpenSSLHashValue(ConstData(bytes, bytes + length), nid);
}

// Keeps the spelling as given, so "SHA-256" is stored and returned that way; the lookup serves
// only to refuse unknown names.
void HashAlgorithms::push_back(std::string_view name) {
  if (LookupHashAlgorithmNID(name) == 0) throw InvalidHashAlgorithmName(name);
  m_names.emplace_back(name);
}

std::string HashAlgorithms::ToString() const {
  std::string text;
  for (std::string const& name : m_names) {
    // Comparing addresses finds the first entry, so a comma goes before every name but that one:
    // "sha384,sha256".
    if (!text.empty() || &name != &m_names.front()) text += ',';
    text += name;
  }
  return text;
}

// Compares algorithms, not spellings, so {"sha256"} equals {"SHA-256"}. The order counts, because
// it is the ranking.
bool operator==(HashAlgorithms const& a, HashAlgorithms const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LookupHashAlgorithmNID(a[i]) != LookupHashAlgorithmNID(b[i])) return false;
  return true;
}
