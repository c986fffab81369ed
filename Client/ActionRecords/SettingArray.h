#pragma once
// A section of the client settings read as a list: the names of its settings, which is how the
// administrators and the custom-site subscriptions are kept.

#include "Core/ExtensibleArray.h"
#include "Core/StringFamily/UString.h"

using SettingNameArray = ExtensibleArray<CopiedUString<UTF8>, 8>;

// Appends, in the store's order of names, every setting of the section that is not marked
// deleted. An empty name, or a section the store lacks, appends nothing.
void ReadSettingArray(UStringRef<UTF8> const& section, SettingNameArray& names);
