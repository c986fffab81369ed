#pragma once
// Whether a site is meant for this computer: its file list may carry a site-level relevance
// expression ("X-Relevant-When"); when that is false here, the list loses its items so that
// the next synchronisation withdraws the site's files. And the cache-defeating query that every
// directory request carries.

#include <cstdint>
#include <string>

#include "Core/Calendar.h"
#include "Core/StringFamily/OwnedUString.h"

class Site;
class STDFileList;

// Bits of the site's flag word.
inline constexpr std::uint32_t kSiteRelevanceEvaluated = 1;
inline constexpr std::uint32_t kSiteRelevant = 2;

// Evaluates the list's relevance for the site, records the answer in the site's flag word and
// empties the list when the site is not relevant. True when the recorded answer changed, and
// when the check failed (the flag word and the list are then left as they were).
bool CheckSTDFileListRelevance(Site& site, STDFileList& list);

// "Time={ddMonhh:mm:ss}&rand={8 hex digits}" of the local time now and a secure random number;
// with `oldServer` each parameter begins with "?" instead.
AutoUString<UTF8> GetRandomQuery(Site const& site, bool oldServer);
// The same of a given reading and number: the number's bytes from the lowest, two lower-case
// digits each.
std::string RandomQueryText(TimeObject const& localTime, std::uint32_t random, bool oldServer);
// "05Mar14:07:09": day of the month, the month's English abbreviation, the time of day.
std::string QueryTimeText(TimeObject const& localTime);
