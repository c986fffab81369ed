#pragma once
// The masthead loader a site's load uses: the site's masthead file loaded and verified with its
// relevance evaluated in the agent's evaluation context. Start-up installs one with
// Site::SetMastheadLoader.

#include "Client/Sites/Store/SiteContentPorts.h"

class InspectorContext;

class SiteMastheadFileLoader : public SiteMastheadLoader {
 public:
  // The context is not owned; null evaluates the relevance clause without one.
  explicit SiteMastheadFileLoader(InspectorContext* context) : m_context(context) {}

  // The alternate location is the masthead's own: a site keeps one masthead file. Failures of
  // the load (NoAuthorizedSignature, InvalidMastheadError) reach the caller.
  SiteMastheadFacts Load(FileLocation const& location, FileLocation const& alternate) override;

 private:
  InspectorContext* m_context;
};
