#include "Network/URL/Record/URLRecord.h"

void DataSerialize(DataWriter& writer, URL const& url) { DataSerialize(writer, url.UText()); }

void DataSerialize(DataReader& reader, URL& url) {
  AutoUString<UTF8> text;
  DataSerialize(reader, text);
  url = URL(std::move(text));
}
