#pragma once
// The identity-provider record of this computer that the server publishes with the site
// content. The site store fills it when it reads a site's "__metadata" file; the
// identity-provider context hands out copies.

#include "Inspectors/Portable/Contexts/ZelnorADRecords.h"

class ComputerMetadata {
 public:
  ComputerMetadata() = delete;
  // Made empty on first use; lives until the process ends.
  static ZelnorADComputer& The();
};
