/*
 * Converts a many-component version to and from a JSON string holding its text form.
 */
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionJSON.h"

#include "Formats/JSON/JSONValue.h"
#include "Formats/JSON/JSONWriter.h"

void JSONSerialize(JSONWriter& writer, ManyVersion const& version) {
  ManyVersionText const text = ManyVersionToText(version);
  writer.WriteString(UStringRef<UTF8>(text.begin(), text.end()));
}

void JSONSerialize(SharingPtr<JSONValue> const& node, ManyVersion& version) {
  UStringRef<UTF8> const text = JSONNodeAs<JSONString>(node).Text();
  // Replaces the whole version; components absent from the text become zero.
  version = TextToManyVersion(ConstData(text.begin(), text.end()));
}
