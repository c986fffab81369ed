#pragma once
// The kind of site a masthead announces, which the registrar that issued its signer's
// certificate decides by the beginning of its common name.

#include <cstdint>

class SignatureSet;

enum MastheadType : std::uint32_t {
  unknownMasthead = 0,
  enterpriseSiteMasthead = 1,
  actionSiteMasthead = 2,
  deploymentRepositorySiteMasthead = 16,
};

// Bits of the kinds a signature policy accepts: 1 enterprise, 2 and 4 the action-site kinds,
// 8 consumer, 16 deployment repository.
using MastheadTypeSet = std::uint32_t;

// "EnterpriseSite Registrar:", "ActionSite Registrar:", "Deployment Repository Site Registrar:".
char const* EnterpriseSiteRegistrarName();
char const* ActionSiteRegistrarName();
char const* DeploymentRepositorySiteRegistrarName();

// The kind of the first authorised signer, in signing order, whose registrar has a known name;
// unknownMasthead (which no loader accepts) when none has.
MastheadType GetMastheadType(SignatureSet const& signatures);

// Whether a site of the kind is an action site.
inline bool IsActionSiteType(std::uint32_t type) { return type == 2 || type == 4; }
