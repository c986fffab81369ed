#include "Crypto/Digests/OpenSSLHashValueJSON.h"

#include <string>

void JSONSerialize(JSONWriter& writer, OpenSSLHashValue const& value) {
  // A value without algorithm fails as its binary record does, before anything is written.
  value.GetAlgorithm();
  std::string const algorithm = value.GetAlgorithmName();
  BeginObject(writer);
  JSONMember(writer, UTF8Ref("algorithm"), UTF8Ref(algorithm));
  JSONMember(writer, UTF8Ref("value"), value.AsHexUString());
  EndObject(writer);
}

void JSONSerialize(SharingPtr<JSONValue> const& node, OpenSSLHashValue& value) {
  BeginObject(node);
  AutoUString<UTF8> algorithm;
  AutoUString<UTF8> hex;
  JSONMember(node, UTF8Ref("algorithm"), algorithm, true);
  JSONMember(node, UTF8Ref("value"), hex, true);
  EndObject(node);
  value = MakeOpenSSLHashValueFromHex(AsStringView(hex.Ref()), AsStringView(algorithm.Ref()));
}
