#pragma once
// A digest value in typed JSON: an object with "algorithm", the algorithm's name, then "value",
// the digest in lower-case hexadecimal, as in {"algorithm":"sha256","value":"9f86..."}.

#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Formats/JSON/JSONSerialize.h"

// Throws OpenSSLNoAlgorithm for a value without algorithm.
void JSONSerialize(JSONWriter& writer, OpenSSLHashValue const& value);
// Both members are required and must be strings; an unknown algorithm name throws
// OpenSSLBadHashValueAlgorithm, a digest that is no hexadecimal text InvalidHexDigit, one of
// more than 64 bytes DataOverflow. The value changes only when all of it was read.
void JSONSerialize(SharingPtr<JSONValue> const& node, OpenSSLHashValue& value);
