// Digest values in typed JSON, {"algorithm": name, "value": hex}. A document either fails with
// the JSON reading errors or the digest errors, or gives a value that is written and read back
// as the same algorithm and digest, its written form again the same text.

#include <string>

#include "Core/Streams/HexCoder.h"
#include "Crypto/Digests/OpenSSLHashValueJSON.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 4096)) return 0;
  OpenSSLHashValue value;
  try {
    value = JSONDeserialize<OpenSSLHashValue>(UStringRef<UTF8>(data, data + size));
  } catch (DebuggableException const&) {
    return 0;
  }
  AutoUString<UTF8> const written = JSONSerialize(value);
  OpenSSLHashValue const read = JSONDeserialize<OpenSSLHashValue>(written.Ref());
  fuzz::Check(read.GetAlgorithm() == value.GetAlgorithm(), "the algorithm reads back as another");
  fuzz::Check(read.AsHexString() == value.AsHexString(), "the digest reads back as another");
  fuzz::Check(AsStringView(JSONSerialize(read).Ref()) == AsStringView(written.Ref()),
              "the text is written anew otherwise");
  return 0;
}
