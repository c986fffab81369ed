#pragma once
// A many-component version in typed JSON: its text form (‘1,2,3’) as a string.

#include "Formats/JSON/JSONSerialize.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

void JSONSerialize(JSONWriter& writer, ManyVersion const& version);
// Reads a string node as version text; any other node throws JSONTypeMismatch.
void JSONSerialize(SharingPtr<JSONValue> const& node, ManyVersion& version);
