#pragma once
// The operator list of the action-site masthead and the operator sites that follow from it: a
// site per operator that the "Administrators" setting names and the list knows as a
// non-administrator. Start-up owns the one instance. Main thread.

#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/Subscription/SubscriptionPorts.h"

class FileLocation;
class Masthead;
class URL;

class MastheadOperatorSetManager {
 public:
  // The services are borrowed for the manager's life.
  explicit MastheadOperatorSetManager(OperatorSiteServices const& services);

  // Loads the operator list of the masthead (an empty list when it has none, or none that
  // reads); true when it differs from the current one, which it then replaces. File errors
  // reach the caller.
  bool UpdateSet(FileLocation const& location, Masthead const& masthead);
  // Removes the operator sites the list and the setting no longer allow, or whose URL no longer
  // follows from the gather URL, and subscribes the operators that have none.
  void ResolveOperatorSites(FileLocation const& location, URL const& gatherURL);

  MastheadOperatorSet const& GetMastheadOperatorSet() const { return m_operators; }

  // "Administrators".
  static char const* AdministratorsSetting();

 private:
  OperatorSiteServices m_services;
  MastheadOperatorSet m_operators;
};
