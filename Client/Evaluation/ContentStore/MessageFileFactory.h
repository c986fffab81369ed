#pragma once
// The message store's maker of message files, which start-up hands to the site records.

#include "Client/Sites/Store/SitePorts.h"

class MessageFileFactory : public SiteMessageFileFactory {
 public:
  SiteMessageFile* AddMessageFile(MessageFileSite& site, FileLocation const& location) override;
};
