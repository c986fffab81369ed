#pragma once
// Setting names that older agents stored percent-encoded in the machine's local character set,
// renamed to their UTF-8 form with value, date and cleared mark kept.

#include "Core/StringFamily/UString.h"

namespace MacintoshPlatform {
class SettingStore;
}

// Renames every setting of the section whose name decodes to another text. A name holding a byte
// of 0x80 or above is already UTF-8 and left alone, as is a name that does not decode. After each
// rename the section is walked again from its start, so a name that decodes to another escape is
// decoded once more. Never throws: a failure of the store ends the section silently.
void UpgradeSettingSection(MacintoshPlatform::SettingStore& store, UStringRef<UTF8> const& section);

// The boolean setting of the client section that marks the names as upgraded.
inline constexpr char kUpgradeUTF8SettingsName[] = "_ZLNClient_Upgrade_UTF8Settings";

// Once per installation: unless the client section's mark is true, the sections "Client",
// "Administrators", "CustomSites" and "UserOrMachine" are upgraded, the mark set and the store
// flushed. Answers whether the upgrade ran.
bool UpgradeSettingNamesOnce(MacintoshPlatform::SettingStore& store);
