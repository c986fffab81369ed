#pragma once
// The conversion of the site data older agents kept: a site data file of its own format in the
// site's folder (layouts 1.0.5 to 1.1.6), and rows of the site store with older notation
// layouts. Each stage recomputes the site's check value, so that converted rows pass the
// load's check; faults met on the way are collected into the row's XForm115Faults. The file
// is outside input: every count and length in it is bounded before it is used. Main thread
// only.

#include <cstdint>
#include <string>

class DataReader;
class DataReceiver;
class SiteContentStore;
struct sqlite3;

inline constexpr char const kSiteFileMarker[] = ">ZaravozureDazuza Site Data File";
inline constexpr char const kSiteFileVersion116[] = ">Version 1.1.6";
inline constexpr char const kSiteFileLastCountedTag[] = ">LastCountedtag";
inline constexpr char const kSiteFileSiteFlagsTag[] = ">SiteFlagsTag";
inline constexpr char const kSiteFileEnd[] = ">End";
// The longest name of a message file the bracketed form of the oldest layouts may hold.
inline constexpr std::uint32_t kMaximumBracketedName = 1'024;

// The name of a message file in the oldest layouts: "[", a u32 length, "]" and the bytes.
// FormatError for a missing bracket or a length above kMaximumBracketedName.
std::string ReadBracketedName(DataReader& reader);

// Stage 1 on bytes: a site data file of layout 1.0.5 to 1.1.5 to the 1.1.6 file, its check
// included. FormatError for a foreign marker or an unknown layout version; the notation
// conversions go through the content store (NoSiteContentStore without one).
void ConvertLegacySiteData(DataReader& input, DataReceiver& output, SiteContentStore* content);

// The three stages on a site's data.
void TransformLegacySiteData(std::string const& siteName, SiteContentStore* content);
void TransformFileSiteData(std::string const& siteName, SiteContentStore* content);
void TransformSiteData(sqlite3* database, std::string const& siteName, SiteContentStore* content);

// The site load's first step: a site data file in the site's folder is converted into the
// site's rows through stages 1 and 2 and kept as "SiteData.bak". Nothing without one.
void ConvertLegacySiteDataFile(std::string const& siteName, SiteContentStore* content);
