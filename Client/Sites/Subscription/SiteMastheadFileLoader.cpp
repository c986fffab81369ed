#include "Client/Sites/Subscription/SiteMastheadFileLoader.h"

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/MastheadLoading/Masthead.h"

SiteMastheadFacts SiteMastheadFileLoader::Load(FileLocation const& location, FileLocation const&) {
  GuardReceiver guard(m_context);
  Masthead masthead;
  masthead.Load(location, guard);
  SiteMastheadFacts facts;
  facts.relevant = masthead.Values().relevant;
  facts.url = masthead.Values().gatherURL;
  facts.mastheadType = static_cast<std::uint32_t>(masthead.Values().type);
  return facts;
}
