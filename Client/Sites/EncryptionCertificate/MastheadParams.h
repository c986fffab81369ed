#pragma once
// The parameters a masthead's administrators set, gathered into one value so that two
// mastheads' settings can be compared.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Core/Time.h"
#include "Files/FileVersion.h"

class MastheadItem;

struct MastheadParams {
  // The versions of the tools that edit these parameters.
  static WinVersion const WinVersionZero;
  static WinVersion const WinVersionNineZero;
  static WinVersion const WinVersionNineOne;
  static WinVersion const WinVersionNineTwo;
  static WinVersion const WinVersionNineThree;
  static WinVersion const WinVersionNineFour;
  static WinVersion const WinVersionNineFive;
  static WinVersion const WinVersionNineSix;
  static WinVersion const WinVersionNineSeven;
  static WinVersion const WinVersionNineFiveSix;

  // The gather periods by index, as the masthead names them.
  static constexpr unsigned kPeriodCount = 11;
  static char const* const kPeriodNames[kPeriodCount];
  static constexpr std::uint32_t kDefaultGatherInterval = 5;

  std::uint32_t port = 52311;
  std::uint32_t gatherInterval = kDefaultGatherInterval;
  // 0 console, 1 client, 2 nobody.
  std::uint32_t actionLockController = 0;
  // 0 on, 1 for a time, 2 off.
  std::uint32_t initialActionLock = 2;
  std::uint32_t initialLockMinutes = 5;
  std::string omittedSite;
  bool archiveAllowUTF8 = false;
  std::string contentFileCharset;
  std::string reportCharset = "utf-8";
  bool requireFipsCryptography = false;
  bool requireFips1403ApprovedCryptography = false;
  bool requireFips1403StrictCryptography = false;
  bool sha256SignaturesDisabled = false;
  bool sha1DownloadsDisabled = false;
  bool requireTLS13 = false;
  std::string minimumSupportedClientLevel;
  std::string minimumSupportedRelayLevel;
  std::string tlsCiphers;
  std::string fallbackServer;
  TimeInterval clientCertificateMaxValidity = TimeInterval::FromSeconds(398 * 86'400);
  TimeInterval clientCertificateRefreshBefore;
  bool useCustomCA = false;

  // Every field equal, texts by content.
  friend bool operator==(MastheadParams const& a, MastheadParams const& b) = default;
};

MastheadParams GetMastheadParameters(MastheadItem const& masthead);
// The period word read as a masthead reads "x-corvane-site-update-frequency".
TimeInterval MakeMastheadPeriod(ConstData period);
