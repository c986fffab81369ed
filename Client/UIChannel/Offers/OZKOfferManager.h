#pragma once
// OZKOfferManager: the offers of the self-service application's third protocol version. It
// keeps every offer message the evaluation handed over (AddOZKOffer), ordered by message id and
// advice index, and publishes through the IO manager's queue, for each: one announcement the
// first time a pass visits it (UIOfferData), its action script or scripts once it was accepted
// or its action has run (UIActionScriptData), its relevance changes (UIOfferRelevanceChangeData)
// and its removal (UIRemoveOfferData). Offers that name the same correlation tag are linked: a
// relevance change of one evaluates the others at once.
//
// Switched off (the default), every entry point but the switch does nothing; switching off
// empties the list. DoWork costs nothing unless something changed. Main thread only; the queue
// is the only thing shared with another thread.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Client/UIChannel/Offers/OZKModes.h"
#include "Client/UIChannel/Offers/OZKOfferPorts.h"
#include "Client/UIChannel/Offers/Port/ActionOffersPort.h"
#include "Client/UIChannel/Offers/Port/OfferChangesPort.h"
#include "Client/UIChannel/Offers/Port/OfferManagerPort.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"

class ActionGroupHeaderSet;
class AdviceList;
class CpuBudget;
class MessageLocation;
class SiteStopRequest;

// The body of a script that could not be collected.
inline constexpr char kOZKScriptErrorBody[] = "Error collecting action script";

struct OZKOfferItem {
  std::uint32_t adviceIndex = 0;
  std::uint64_t messageID = 0;
  bool relevant = false;
  bool actionBodySent = false;
  bool announced = false;
  // Accepted by a user and not relevant again since.
  bool beenAccepted = false;
  std::string correlationTag;
};

class OZKOfferManager final : public OfferManagerPort,
                              public OfferModePort,
                              public OfferChangesPort,
                              public ActionOffersPort {
 public:
  static OZKOfferManager& The();

  // Tests make their own; the agent uses The().
  OZKOfferManager() = default;

  // The advice list the indices name (the agent's own unless a test gives one), the action
  // manager's answers, the stop request every walk but the removal's consults, and the budget
  // each offer's work gives way to. None is owned.
  void SetAdviceList(AdviceList* list) { m_adviceList = list; }
  void SetActionServices(OZKActionServices* services) { m_services = services; }
  void SetStopRequest(SiteStopRequest const* stop) { m_stop = stop; }
  void SetCpuBudget(CpuBudget* budget) { m_budget = budget; }

  // "_ZLNClient_ActionManager_OZKv3Enable". Off empties the list and the correlation map.
  void SetOZKV3(bool on);
  bool Enabled() const { return m_enabled; }
  bool Version3Mode() const override { return m_enabled; }

  // Once per service-loop pass.
  void DoWork();
  void AddOZKOffer(MessageLocation& location, std::uint32_t adviceIndex, bool reevaluated) override;
  // A user accepted the offer: its script goes at once.
  void OfferAccepted(MessageLocation const& location, std::uint32_t adviceIndex) override;
  // The advice entries [first, end) are gone and the later ones moved down.
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) override;
  // An action became active: the next pass visits every offer again.
  void SetOffersChanged() override { m_changed = true; }

  std::list<OZKOfferItem> const& Items() const { return m_items; }
  std::multimap<std::string, std::uint64_t> const& CorrelationMap() const { return m_correlations; }
  bool Changed() const { return m_changed; }

 private:
  AdviceList& Advice() const;
  bool StopRequested() const;
  void Balance() const;
  // The message at the index, or null when the index names none.
  MessageLocation* MessageAt(std::uint32_t index) const;
  OZKActionServices& Services() const;
  void ReadHeaders(MessageLocation const& location, ActionGroupHeaderSet& headers) const;

  void SendOfferAvailable(std::uint32_t index, MessageLocation& location, bool isGroup, bool includeRemote,
                          bool relevant, ActionGroupHeaderSet const& headers, std::string& correlationTag);
  void SendActionBody(std::uint32_t index, bool isGroup, bool includeRemote, std::string const& group,
                      ActionGroupHeaderSet const& headers);
  void SendActionBody(OZKOfferItem& item);
  void SendTheAction(MessageLocation& location, bool includeRemote, std::string const& group);
  void SendOfferRelevanceChanges(OZKOfferItem& item);
  void SendOfferRelevanceChange(MessageLocation const& location, OZKOfferItem& item);
  void EvaluateCorrelatedOffer(std::uint64_t messageID);
  void RemoveFromCorrelationMap(std::uint64_t messageID);

  AdviceList* m_adviceList = nullptr;
  OZKActionServices* m_services = nullptr;
  SiteStopRequest const* m_stop = nullptr;
  CpuBudget* m_budget = nullptr;

  // A list, so that an item stays where it is while a correlated evaluation adds others.
  std::list<OZKOfferItem> m_items;
  std::multimap<std::string, std::uint64_t> m_correlations;
  bool m_enabled = false;
  bool m_correlating = false;
  bool m_changed = true;
};
