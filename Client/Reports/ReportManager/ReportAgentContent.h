#pragma once
// The report's part of the agent's own content: the message states of every site as the advice
// list and the notations hold them, the deleted-message stores the gathering left, and the
// stored notations of message files that went missing or changed since they were evaluated.
// Main thread only, like the advice list and the sites it walks.

#include <cstdint>
#include <functional>

#include "Client/Reports/ReportManager/ReportContents.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"

class MessageLocation;
class SiteType;
class NotationReference;

// The master action site, an operator site or the mailbox site.
bool IsActionTypeSite(SiteType const& type);

// What a message's MIME structure makes of it; throws when the message cannot be read. The
// action-message reader answers it for the agent.
class CorvaneClassifier {
 public:
  CorvaneClassifier() = default;
  CorvaneClassifier(CorvaneClassifier const&) = delete;
  CorvaneClassifier& operator=(CorvaneClassifier const&) = delete;
  virtual ~CorvaneClassifier() = default;
  virtual CorvaneShape Shape(MessageLocation const& location) = 0;
};

// The agent's classifier: the message's parts as the action-message reader finds them in its
// message file.
class AgentCorvaneClassifier : public CorvaneClassifier {
 public:
  CorvaneShape Shape(MessageLocation const& location) override;
};

// Sets the content type bit of the message's notation from its structure; a message that cannot
// be read is ordinary content for good. A new-style analysis also gets the analysis flag.
void DetermineCorvaneType(MessageLocation& location, NotationReference& notation, CorvaneClassifier& classifier);

class AgentReportContent : public ReportContentPort {
 public:
  struct Services {
    // The master action site; null while there is none.
    std::function<Site*()> actionSite;
    // The computer id the sites are saved with.
    std::function<std::uint64_t()> computerId;
    ReportLogPort* log = nullptr;
    CorvaneClassifier* classifier = nullptr;
  };
  explicit AgentReportContent(Services services);

  void MarkAllForFullReport() override;
  void WriteDeletedStores(ReportFile& report) override;
  void WriteMessageStates(ReportFile& report, std::uint32_t rangeStart, bool version, std::uint32_t count,
                          std::function<bool()> const& abort) override;
  void AddActionResultsHeader(ReportFile& report) override;
  void WriteUnsubscribedStates(Site& site, ReportFile& report) override;
  std::vector<std::uint64_t> ActionIdsOfSite(Site& site) override;
  void ReportedSuccessfully(std::uint32_t sequence) override;

  // Whether the message's state belongs in a report with this range start; its type is
  // determined first when the decision needs it.
  bool ReportThisCorvane(bool full, MessageLocation& location, std::uint32_t rangeStart, bool version);
  // The states of the stored notations of the site's missing or changed message files;
  // `lastHeader` is the site whose header was written last, and is updated.
  void AddProblematicFiles(Site& site, Site const*& lastHeader, ReportFile& report, bool version);

 private:
  void WriteSiteStates(Site& site, Site const*& lastHeader, ReportFile& report, std::uint32_t rangeStart,
                       std::uint32_t count, bool version, std::function<bool()> const& abort, bool& aborted);
  void Balance();

  Services m_services;
};
