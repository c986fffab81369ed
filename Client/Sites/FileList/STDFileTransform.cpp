/*
 * Writes and strictly parses the two byte records that tell the agent how to decode a file. The
 * metadata record wraps the transform record: a version byte, the transform, an eight-byte size
 * and a digest. ReadSTDFileTransform therefore works as a cursor, moving its input past what it
 * consumed so that ReadSTDFileMetadata can go on from there. Input that a reader itself rejects
 * ends in one of two exception types, depending on which layer found it.
 */
#include "Client/Sites/FileList/STDFileTransform.h"

#include <openssl/obj_mac.h>

#include <string_view>

namespace {

[[noreturn]] void BadTransform(char const* why) {
  throw InvalidSTDFileTransform(UTF8Ref(std::string("Invalid agent-transform (") + why + ")"));
}

[[noreturn]] void BadMetadata(char const* why) {
  throw InvalidSTDFileMetadata(UTF8Ref(std::string("Invalid file-metadata (") + why + ")"));
}

}  // namespace

STDFileTransform STDFileTransform::Compressed() {
  STDFileTransform transform;
  transform.type = kCompressed;
  return transform;
}

STDFileTransform STDFileTransform::Encrypted(std::vector<unsigned char> iv, std::vector<unsigned char> key) {
  if (iv.size() != kIVLength || key.size() != kKeyLength) BadTransform("encryption key size is too short");
  STDFileTransform transform;
  transform.type = kEncrypted;
  transform.iv = std::move(iv);
  transform.key = std::move(key);
  return transform;
}

// A plain or compressed record is 2 bytes, a zero version and the type; an encrypted one is 2 + 16
// + 32 = 50. The IV and key carry no length fields, so the reader relies on the fixed sizes that
// Encrypted() enforces.
std::vector<unsigned char> WriteSTDFileTransform(STDFileTransform const& transform) {
  std::vector<unsigned char> record{0, static_cast<unsigned char>(transform.type)};
  if (transform.type == STDFileTransform::kEncrypted) {
    record.insert(record.end(), transform.iv.begin(), transform.iv.end());
    record.insert(record.end(), transform.key.begin(), transform.key.end());
  }
  return record;
}

STDFileTransform ReadSTDFileTransform(ConstData& input) {
  unsigned char const* p = input.begin();
  unsigned char const* const end = input.end();
  if (p == end || *p != 0) BadTransform("incompatible version");
  ++p;
  if (p == end) BadTransform("type is missing");
  STDFileTransform transform;
  transform.type = *p++;
  switch (transform.type) {
    case STDFileTransform::kPlain:
    case STDFileTransform::kCompressed:
      break;
    case STDFileTransform::kEncrypted:
      if (std::size_t(end - p) < STDFileTransform::kIVLength + STDFileTransform::kKeyLength) {
        BadTransform("encryption key size is too short");
      }
      transform.iv.assign(p, p + STDFileTransform::kIVLength);
      p += STDFileTransform::kIVLength;
      transform.key.assign(p, p + STDFileTransform::kKeyLength);
      p += STDFileTransform::kKeyLength;
      break;
    default:
      BadTransform("unknown type");
  }
  // The input moves on only after the whole record parsed; a throw above leaves the caller's view
  // where it was.
  input = ConstData(p, end);
  return transform;
}

std::vector<unsigned char> WriteSTDFileMetadata(STDFileTransform const& transform, std::uint64_t agentSize,
                                                OpenSSLHashValue const& digest) {
  bool const sha1 = digest.GetAlgorithm() == NID_sha1;
  std::vector<unsigned char> record{static_cast<unsigned char>(sha1 ? 1 : 2)};
  std::vector<unsigned char> const inner = WriteSTDFileTransform(transform);
  record.insert(record.end(), inner.begin(), inner.end());
  // Most significant byte first: a size of 258 gives six zero bytes, then 1 and 2. The reader
  // shifts them back in the same order.
  for (int shift = 56; shift >= 0; shift -= 8) record.push_back(static_cast<unsigned char>(agentSize >> shift));
  if (!sha1) {
    std::string const name = digest.GetAlgorithmName();
    record.insert(record.end(), name.begin(), name.end());
    record.push_back(':');
  }
  record.insert(record.end(), digest.Bytes().begin(), digest.Bytes().end());
  return record;
}

void ReadSTDFileMetadata(ConstData record, STDFileTransform& transform, std::uint64_t& agentSize,
                         std::vector<OpenSSLHashValue>& digests) {
  if (record.empty()) BadMetadata("missing version");
  unsigned char const version = *record.begin();
  if (version != 1 && version != 2) BadMetadata("incompatible version");
  ConstData rest(record.begin() + 1, record.end());
  STDFileTransform const readTransform = ReadSTDFileTransform(rest);
  if (rest.size() < 8) BadMetadata("file size is missing or invalid");
  std::uint64_t size = 0;
  for (unsigned i = 0; i < 8; ++i) size = size << 8 | rest.begin()[i];
  ConstData const tail(rest.begin() + 8, rest.end());
  OpenSSLHashValue digest;
  if (version == 1) {
    // Version 1 has no algorithm name, so the length alone must fit: a whole record with a plain
    // transform is 1 + 2 + 8 + 20 = 31 bytes.
    if (tail.size() != 20) BadMetadata("file sha1 is missing or invalid");
    digest = OpenSSLHashValue(tail, NID_sha1);
  } else {
    std::string_view const text = tail.AsStringView();
    // The first colon ends the algorithm name; later bytes equal to a colon belong to the raw
    // digest.
    std::size_t const colon = text.find(':');
    // The record's own text ends with two parentheses; producers and logs match on it.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
      BadMetadata("bad hash format)");
    }
    ConstData const bytes(tail.begin() + colon + 1, tail.end());
    if (bytes.size() > OpenSSLHashValue::kMaxLength) BadMetadata("bad hash format)");
    digest = OpenSSLHashValue(bytes, text.substr(0, colon));
  }
  transform = readTransform;
  agentSize = size;
  digests.clear();
  digests.push_back(digest);
}
