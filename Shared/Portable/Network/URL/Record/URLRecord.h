#pragma once
// The binary record of a URL: its text as a UTF-8 text value, the byte length (4 bytes,
// little-endian) and then the bytes: "http://a/b?c" is 0C 00 00 00 and its 12 bytes.

#include "Formats/DataSerialize/DataSerialize.h"
#include "Network/URL/URL.h"

void DataSerialize(DataWriter& writer, URL const& url);
// The text is taken as it stands, as a URL made from UTF-8 text is. A length beyond the data
// throws NoMoreData and the length FF FF FF FF RequiredValueWouldOverflow; the URL changes only
// when the whole text was read.
void DataSerialize(DataReader& reader, URL& url);
