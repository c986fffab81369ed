#include "Client/ContentStore/MessageFileFactory.h"

#include "Client/ContentStore/MessageFile.h"

SiteMessageFile* MessageFileFactory::AddMessageFile(MessageFileSite& site, FileLocation const& location) {
  return MessageFile::AddMessageFile(site, location);
}
