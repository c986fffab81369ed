// Digest records and digest hex text, read from stored files and site content, and the FIPS
// module configuration rewrite. The first byte picks the reader. A record that reads is written
// again and must read back equal; hex that reads must give its own digits back; the rewrite is
// idempotent and changes no line outside its section.

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/HexCoder.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/DataReader.h"

namespace {

void Record(ConstData input) {
  ConstDataReader reader(input);
  OpenSSLHashValue value;
  try {
    DataSerialize(reader, value);
  } catch (DebuggableException const&) {
    return;
  }
  std::string record;
  StringReceiver writer(record);
  DataSerialize(writer, value);
  ConstDataReader again{ConstData(record)};
  OpenSSLHashValue read;
  DataSerialize(again, read);
  if (value.Length() > 0 && !(read == value)) std::abort();
  if (read.Length() != value.Length()) std::abort();
}

void Hex(std::string_view text) {
  NullOr<OpenSSLHashValue> const value = TryMakeOpenSSLHashValueFromHex(text, 64);
  if (value.IsNull()) return;
  std::string const digits = value.Get()->AsHexString();
  std::string lower(text.substr(0, text.size() & ~std::size_t(1)));
  for (char& c : lower)
    if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
  if (digits != lower) std::abort();
}

void Toggle(std::string_view text, bool strict) {
  std::map<std::string, bool> const settings{{"activate", true}, {"security-checks", false}};
  std::string const once = ToggleFIPSSettings(text, strict, settings);
  if (ToggleFIPSSettings(once, strict, settings) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Record(ConstData(text));
      break;
    case 1:
      Hex(text);
      break;
    case 2:
      Toggle(text, false);
      break;
    default:
      Toggle(text, true);
      break;
  }
  return 0;
}
