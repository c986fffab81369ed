#include "Client/Settings/Options/OptionRows.h"

#include <iterator>

#include "Client/Settings/Options/OptionIds.h"

// The rows of the settings listed in Options.def, with the allowed-value lists and long
// defaults it names.

namespace MacintoshPlatform {
namespace {

AllowedValues const requiredOptionalNone{"required", "optional", "none"};
AllowedValues const historyMode{"UI", "NonTrivial", "All", "None"};
AllowedValues const trayMode{"NoTray", "ActionsTray", "OffersTray", "AlwaysTray"};
AllowedValues const balloonMode{"NoBalloon", "HalfBalloon", "AlwaysBalloon"};
AllowedValues const uiEnableMode{"All", "Local", "None"};
AllowedValues const ozkv2Mode{"OZKV2UINone", "OZKV2UIAll", "OZKV2UIDashboard"};
AllowedValues const ipCommunicationFamily{"Ipv4ThenIpv6", "Ipv6ThenIpv4", "OnlyIpv4"};
AllowedValues const overrideDisposition{"abandon", "terminate"};

// The cloud provider's instance metadata service at its link-local address.
constexpr char kAzureMetadataDefault[] = "http://169.254.169.254/metadata/instance?api-version=2023-07-01";

NumericOption g_numeric[] = {
#define ZLN_NUMERIC_OPTION(id, name, minimum, maximum, fallback) \
  {std::uint32_t(NumericOptionId::id), name, 0, minimum, maximum, fallback, false},
#include "Client/Settings/Options/Options.def"
};
BooleanOption g_boolean[] = {
#define ZLN_BOOLEAN_OPTION(id, name, fallback) \
  {std::uint32_t(BooleanOptionId::id), name, false, fallback, false},
#include "Client/Settings/Options/Options.def"
};
StringOption g_string[] = {
#define ZLN_STRING_OPTION(id, name, allowed, fallback, obfuscationKeyName) \
  {std::uint32_t(StringOptionId::id), name, {}, allowed, fallback, false, false, obfuscationKeyName},
#include "Client/Settings/Options/Options.def"
};
FileLocationOption g_fileLocation[] = {
#define ZLN_FILE_LOCATION_OPTION(id, name) \
  {std::uint32_t(FileLocationOptionId::id), name, {}, {}, false, false},
#include "Client/Settings/Options/Options.def"
};
// The ids are the indexes of the rows: both follow the order of Options.def.
static_assert(std::size(g_numeric) == kNumericOptionIdCount);
static_assert(std::size(g_boolean) == kBooleanOptionIdCount);
static_assert(std::size(g_string) == kStringOptionIdCount);
static_assert(std::size(g_fileLocation) == kFileLocationOptionIdCount);

}  // namespace

std::span<NumericOption> NumericOptions() { return g_numeric; }
std::span<BooleanOption> BooleanOptions() { return g_boolean; }
std::span<StringOption> StringOptions() { return g_string; }
std::span<FileLocationOption> FileLocationOptions() { return g_fileLocation; }

}  // namespace MacintoshPlatform
