#pragma once
// The content messages the query tool's coprocess shows the inspectors. The tool has no advice
// list of its own: it reads the notation rows the agent keeps in "SiteData.db", once, for the
// sites of the site list, and answers from that snapshot for the rest of the process, so an
// operator's query never waits on the agent's store twice and never sees it change under it.
//
// Installing: the coprocess's evaluation context (YOQEvalContext) takes YoqGetCorvaneProperties
// as its properties reader; another context deriving from InspectorCorvaneContext calls
// InstallYoqCorvaneCallbacks(*this) once its site list is loaded. Either sets the properties and
// the relevance-evaluation callbacks only; the header, missing-files, change-count and analysis
// callbacks stay unset, so the inspectors that need them fail with InspectorCorvaneContextError.
// The list itself is built on the first question that walks content messages.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/ExtensibleArray.h"
#include "Files/FileLocation.h"

class SiteMap;
class InspectorCorvaneContext;
struct InspectorCorvaneData;

// One notation row as the tool keeps it.
struct SqlCorvaneData {
  // Index into the list's site URL texts: every row of a site shares its site's text.
  std::uint32_t site = 0;
  // Position of the row among all rows read, over all sites, from 0.
  std::uint32_t ordinal = 0;
  std::uint64_t id = 0;
  bool relevant = false;
  bool offer = false;
  // A leaf message, the only kind the inspectors are shown.
  bool listed = false;
};

class YoqCorvaneList {
 public:
  // Rows beyond this many are not read: the store is the agent's, but its size is not the
  // tool's to trust with memory.
  static constexpr std::uint32_t kDefaultMaxEntries = 1'000'000;

  // Reads the rows of each site of the list starting at `sites`, in list order, from the store
  // at `store`. A missing store gives an empty list, and so does one that cannot be opened or
  // read to the end: half a snapshot would hide messages without saying so.
  YoqCorvaneList(FileLocation const& store, SiteMap const* sites, std::uint32_t maxEntries = kDefaultMaxEntries);
  YoqCorvaneList(YoqCorvaneList const&) = delete;
  YoqCorvaneList& operator=(YoqCorvaneList const&) = delete;

  // The process's list, built from the storage folder's store and the site map holder's list
  // on the first call and kept until exit.
  static YoqCorvaneList const& TheCorvaneList();
  // The tool never evaluates a content message's relevance.
  static bool ContextGetEvaluatingCorvaneRelevance() { return false; }

  // The first listed entry from data->adviceIndex on whose site URL is the site's, byte for
  // byte, relevant and offer only when asked; fills the data and answers true when found.
  bool GetProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly) const;

  std::uint32_t Count() const { return m_entries.Count(); }
  SqlCorvaneData const& Entry(std::uint32_t index) const { return m_entries[index]; }
  std::string const& SiteURL(SqlCorvaneData const& entry) const { return m_siteURLs[entry.site]; }

 private:
  void Read(FileLocation const& store, SiteMap const* sites, std::uint32_t maxEntries);

  std::vector<std::string> m_siteURLs;
  ExtensibleArray<SqlCorvaneData, 30> m_entries;
};

// The properties callback of the coprocess's context over the process's list; false for no
// site or data, and when the list cannot be had. Never throws.
bool YoqGetCorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly);

void InstallYoqCorvaneCallbacks(InspectorCorvaneContext& context);
