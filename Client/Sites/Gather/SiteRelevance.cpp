#include "Client/Sites/Gather/SiteRelevance.h"

#include <array>
#include <cstdio>
#include <memory>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/Log.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/Gather/GatherPorts.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Time.h"
#include "Crypto/Base/SecureRandom.h"

namespace {

// The master action site's list is the deployment's own: it always applies.
bool IsMasterActionSite(SiteType const& type) {
  return type.IsAction() && !type.IsOperator() && !type.IsMailbox() && !type.IsCustom();
}

bool Evaluate(Site& site, std::string const& relevance) {
  GatherEvaluation* const evaluation = Gather::Services().evaluation;
  std::unique_ptr<GatherEvaluationScope> scope;
  if (evaluation) scope = evaluation->NewEvaluationContext(site.Entry(), 4'294'967'295u, false);
  GuardReceiver guard(evaluation ? evaluation->Context() : nullptr);
  guard.Start();
  guard.Receive(ConstData(std::string_view(relevance)));
  guard.ReceiveEnd();
  guard.Test();
  return guard.IsRelevant();
}

}  // namespace

bool CheckSTDFileListRelevance(Site& site, STDFileList& list) {
  try {
    std::string const relevance = list.relevance;
    bool relevant = true;
    if (!IsMasterActionSite(site.Type()) && !relevance.empty()) relevant = Evaluate(site, relevance);
    std::uint32_t const flags = site.SiteFlagsTag();
    bool const changed =
        (flags & kSiteRelevanceEvaluated) == 0 || ((flags & kSiteRelevant) != 0) != relevant;
    if (changed && !relevance.empty())
      Log::MakeEntry(LoggedSite{site.Name(), site.SiteLocatorDecoded()},
                     UTF8Ref(std::string("Site level relevance is now: ") + (relevant ? "True" : "False") +
                             " for relevance '" + relevance + "'"));
    if (!relevant) list.RemoveItems();
    site.SetSiteFlagsTag(relevant ? (flags | kSiteRelevanceEvaluated | kSiteRelevant)
                                  : ((flags | kSiteRelevanceEvaluated) & ~kSiteRelevant));
    return changed;
  } catch (...) {
    return true;
  }
}

std::string QueryTimeText(TimeObject const& localTime) {
  static constexpr std::array<char const*, 13> kMonths{"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned const month = static_cast<unsigned>(localTime.date.month);
  char text[32];
  std::snprintf(text, sizeof text, "%02u%s%02u:%02u:%02u", unsigned(localTime.date.day) % 100u,
                kMonths[month < kMonths.size() ? month : 0], unsigned(localTime.time.hour) % 100u,
                unsigned(localTime.time.minute) % 100u, unsigned(localTime.time.second) % 100u);
  return text;
}

std::string RandomQueryText(TimeObject const& localTime, std::uint32_t random, bool oldServer) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string query = oldServer ? "?Time=" : "Time=";
  query += QueryTimeText(localTime);
  query += oldServer ? "?rand=" : "&rand=";
  for (int byte = 0; byte < 4; ++byte) {
    unsigned const value = (random >> (8 * byte)) & 0xFFu;
    query += kHex[value >> 4];
    query += kHex[value & 0xFu];
  }
  return query;
}

AutoUString<UTF8> GetRandomQuery(Site const&, bool oldServer) {
  std::string const query = RandomQueryText(TimeObject(Instant::Now(), TimeZone::Local()), SecureRandom32(), oldServer);
  UStringRef<UTF8> const text = UTF8Ref(query);
  return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
}
