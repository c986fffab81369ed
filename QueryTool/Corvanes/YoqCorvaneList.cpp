#include "QueryTool/Corvanes/YoqCorvaneList.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationBuffer.h"
#include "Client/Evaluation/ContentStore/NotationBufferBinder.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"

namespace {

// A blob of any size but the record's is never loaded: the library answers typeof() and length()
// of a blob from the row header alone, so a huge value in the store costs no memory.
constexpr char const* kSelectNotations =
    "SELECT CASE WHEN typeof(NotationBuffer) = 'blob' AND length(NotationBuffer) = 100 THEN NotationBuffer END "
    "FROM NOTATION_FILE WHERE Site_Name = ?";
static_assert(kNotationBufferSize == 100, "the statement names the record's size");

// A NULL column, a value that is not a blob or a blob of another size leaves the record all
// zero, and so does a record the notation format refuses: such a row keeps its ordinal but, not
// being listed, is never shown.
Notation ColumnNotation(sqlite3_stmt* statement) {
  NotationBuffer buffer;
  SQLite::Binder<NotationBuffer>::Column(statement, 0, buffer);
  Notation notation;
  try {
    notation.Unpack(buffer);
  } catch (InvalidNotation const&) {
    notation = Notation();
  }
  return notation;
}

}  // namespace

YoqCorvaneList::YoqCorvaneList(FileLocation const& store, SiteMap const* sites, std::uint32_t maxEntries) {
  try {
    Read(store, sites, maxEntries);
  } catch (...) {
    m_entries.ReleaseAll();
    m_siteURLs.clear();
  }
}

void YoqCorvaneList::Read(FileLocation const& store, SiteMap const* sites, std::uint32_t maxEntries) {
  if (!store.IsFile()) return;
  // The agent may be writing the store; a read-only connection waits for it rather than fail.
  SQLite::AutoDatabase database = OpenSQLiteDatabase(store, TimeInterval(INT64_MIN), ReadOnlyConnection);
  SQLite::AutoStmt statement = SQLite::prepare(database, kSelectNotations);
  std::uint32_t ordinal = 0;
  for (SiteMap const* site = sites; site != nullptr && ordinal < maxEntries; site = site->next) {
    if (site->name.size() > INT_MAX) continue;
    auto const siteIndex = static_cast<std::uint32_t>(m_siteURLs.size());
    m_siteURLs.emplace_back(AsStringView(site->url.UText()));
    SQLite::bind_text(statement, 1, site->name.data(), static_cast<int>(site->name.size()),
                      SQLite::TransientDestructor());
    SQLite::Stepper stepper(statement);
    while (ordinal < maxEntries && stepper.step() == SQLite::kRow) {
      Notation const notation = ColumnNotation(statement);
      SqlCorvaneData& entry = m_entries.Add();
      entry.site = siteIndex;
      entry.ordinal = ordinal++;
      entry.id = notation.CorvaneID();
      entry.relevant = notation.Flag(kMessageRelevant);
      entry.offer = notation.Flag(kMessageOffer);
      entry.listed = notation.Flag(kMessageLeaf);
    }
  }
}

YoqCorvaneList const& YoqCorvaneList::TheCorvaneList() {
  static YoqCorvaneList const list(StoragePath::GetSiteDataDbLocation(), SiteMapHolder::List());
  return list;
}

bool YoqCorvaneList::GetProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly,
                                   bool offersOnly) const {
  if (site == nullptr || data == nullptr) return false;
  std::string_view const url = AsStringView(site->url.UText());
  for (std::uint32_t i = data->adviceIndex; i < m_entries.Count(); ++i) {
    SqlCorvaneData const& entry = m_entries[i];
    if (SiteURL(entry) != url) continue;
    if (relevantOnly && !entry.relevant) continue;
    if (offersOnly && !entry.offer) continue;
    if (!entry.listed) continue;
    data->adviceIndex = i;
    data->id = entry.id;
    data->relevant = entry.relevant;
    data->siteURL = SiteURL(entry);
    data->headerSize = 0;
    data->invalid = false;
    return true;
  }
  return false;
}

bool YoqGetCorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly) {
  if (site == nullptr || data == nullptr) return false;
  try {
    return YoqCorvaneList::TheCorvaneList().GetProperties(site, data, relevantOnly, offersOnly);
  } catch (...) {
    return false;
  }
}

void InstallYoqCorvaneCallbacks(InspectorCorvaneContext& context) {
  context.corvaneProperties = &YoqGetCorvaneProperties;
  context.evaluatingCorvaneRelevance = &YoqCorvaneList::ContextGetEvaluatingCorvaneRelevance;
}
