/*
 * Flattens a masthead's headers into one MastheadParams. GetMastheadParameters starts from the
 * struct's defaults and replaces them header by header; for some fields an empty or zero header
 * keeps the default, while others are copied as they are. The helpers above it turn words and
 * digits into the small codes the struct stores, and MakeMastheadPeriod gives period names a form
 * that can be compared with the parsed update frequency.
 */
#include "Client/Sites/EncryptionCertificate/MastheadParams.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadPeriodMaker.h"
#include "Client/Sites/MastheadLoading/MastheadItem.h"
#include "Network/URL/URLInfo.h"
#include "Strings/LocalEncoding.h"

WinVersion const MastheadParams::WinVersionZero;
WinVersion const MastheadParams::WinVersionNineZero(9, 0, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineOne(9, 1, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineTwo(9, 2, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineThree(9, 3, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineFour(9, 4, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineFive(9, 5, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineSix(9, 6, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineSeven(9, 7, 0, 0, 2);
WinVersion const MastheadParams::WinVersionNineFiveSix(9, 5, 6, 0, 3);

// The position is the value stored in gatherInterval, so the order must not change: "Day" is at 5,
// which is kDefaultGatherInterval.
char const* const MastheadParams::kPeriodNames[kPeriodCount] = {
    "Fifteen Minutes", "Half Hour", "Hour", "Eight Hours", "Half Day",  "Day",
    "Two Days",        "Week",      "Two Weeks", "Month",  "Two Months"};

namespace {

struct LockController {
  std::string_view name;
  std::uint32_t value;
};

// Sorted by name for the binary search; a name not here gives the end entry's value.
constexpr std::array<LockController, 3> kLockControllers{{{"client", 1}, {"console", 0}, {"nobody", 2}}};
constexpr std::uint32_t kUnknownLockController = 0;

std::uint32_t LockControllerValue(std::string_view text) {
  auto const found = std::lower_bound(kLockControllers.begin(), kLockControllers.end(), text,
                                      [](LockController const& entry, std::string_view key) { return entry.name < key; });
  // lower_bound only finds where the text would stand, so the name must still be compared: "clock"
  // lands on "console" and is rejected. The match is case-sensitive, and an unknown name gives the
  // same 0 as "console".
  return found != kLockControllers.end() && found->name == text ? found->value : kUnknownLockController;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// False for an empty text, any byte but a digit, or a value beyond 32 bits.
bool ParseDecimal32(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + std::uint64_t(c - '0');
    // Tested after each digit, so the 64-bit sum never gets near wrapping however long the text
    // is. "4294967295" passes and "4294967296" fails; on failure the caller's value is left
    // untouched.
    if (result > 0xFFFF'FFFFu) return false;
  }
  value = std::uint32_t(result);
  return true;
}

}  // namespace

TimeInterval MakeMastheadPeriod(ConstData period) {
  TimeInterval interval;
  MastheadPeriodMaker maker;
  StartReceiveAndEnd(maker(interval), period);
  return interval;
}

MastheadParams GetMastheadParameters(MastheadItem const& masthead) {
  // The list accessors of the header set cache what they split, so they work on a copy.
  MastheadHeaderSet headers = masthead.Headers();
  MastheadParams params;
  // The struct's own default for this field is empty, so the fallback is set here and replaced
  // below if the header names a charset.
  params.contentFileCharset = GetVKFEncodingName();

  if (!headers.gatherURL.empty()) {
    URLInfo const url{UTF8Ref(headers.gatherURL)};
    if (url.HasPort()) params.port = url.Port();
  }
  for (unsigned i = 0; i < MastheadParams::kPeriodCount; ++i) {
    std::string_view const name = MastheadParams::kPeriodNames[i];
    // Compares lengths of time, not words: a frequency equal to that of "Week" gives 7. If no name
    // matches, the default index 5 stays.
    if (MakeMastheadPeriod(ConstData(name)) == headers.updateFrequency) params.gatherInterval = i;
  }

  params.actionLockController = LockControllerValue(headers.actionLockController);
  std::string_view const initial = headers.actionLockInitial;
  if (EqualsIgnoringAsciiCase(initial, "on")) {
    params.initialActionLock = 0;
  } else if (EqualsIgnoringAsciiCase(initial, "off")) {
    params.initialActionLock = 2;
  } else {
    // Text other than "on" or "off" means a lock for a time, given in seconds and stored in whole
    // minutes: "600" gives 10 and "90" gives 1. Empty or non-decimal text gives 0 minutes. The
    // "on" and "off" branches leave the default of 5 minutes in place.
    params.initialActionLock = 1;
    std::uint32_t seconds = 0;
    params.initialLockMinutes = ParseDecimal32(initial, seconds) ? seconds / 60 : 0;
  }

  // Entry 1 is asked for only when at least two exist; otherwise omittedSite stays empty.
  if (headers.GetOmitCount() >= 2) params.omittedSite = headers.GetOmit(1);
  // The numeric headers become plain flags, so two mastheads with different nonzero values still
  // compare equal.
  params.archiveAllowUTF8 = headers.archiveAllowUTF8 != 0;
  if (!headers.vkfCharset.empty()) params.contentFileCharset = headers.vkfCharset;
  if (!headers.reportCharset.empty()) params.reportCharset = headers.reportCharset;
  params.requireFipsCryptography = headers.requireFipsCryptography != 0;
  params.requireFips1403ApprovedCryptography = headers.requireFips1403ApprovedCryptography != 0;
  params.requireFips1403StrictCryptography = headers.requireFips1403StrictCryptography != 0;
  params.sha256SignaturesDisabled = headers.DisableSHA256Signatures();
  params.sha1DownloadsDisabled = headers.DisableSHA1Downloads();
  params.requireTLS13 = headers.requireTLS13 != 0;
  params.minimumSupportedClientLevel = headers.minimumSupportedClientLevel;
  params.minimumSupportedRelayLevel = headers.minimumSupportedRelayLevel;
  params.tlsCiphers = headers.tlsCiphers;
  params.fallbackServer = headers.fallbackServer;
  // The header set holds zero for an absent validity, which keeps the default.
  if (headers.clientCertificateMaxValidity != TimeInterval())
    params.clientCertificateMaxValidity = headers.clientCertificateMaxValidity;
  // Needs no guard like the one above, since a zero interval is already this field's default.
  params.clientCertificateRefreshBefore = headers.clientCertificateRefreshBefore;
  params.useCustomCA = headers.useCustomCA != 0;
  return params;
}
