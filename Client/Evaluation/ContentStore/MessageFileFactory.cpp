#include "Client/Evaluation/ContentStore/MessageFileFactory.h"

#include "Client/Evaluation/ContentStore/MessageFile.h"

SiteMessageFile* MessageFileFactory::AddMessageFile(MessageFileSite& site, FileLocation const& location) {
  return MessageFile::AddMessageFile(site, location);
}
