/*
 * Keeps a site's message files in a singly linked list threaded through the files themselves.
 */
#include "Client/Sites/Store/MessageFileSite.h"

#include "Client/Sites/Store/SiteMessageFile.h"

void MessageFileSite::Link(SiteMessageFile& file) {
  SiteMessageFile** at = &m_firstMessageFile;
  // A file with a group goes to the very front; any other goes behind the leading grouped files,
  // ahead of earlier ungrouped ones.
  if (!file.m_group)
    while (*at != nullptr && (*at)->m_group) at = &(*at)->m_nextFile;
  file.m_nextFile = *at;
  *at = &file;
}

void MessageFileSite::Unlink(SiteMessageFile& file) noexcept {
  for (SiteMessageFile** at = &m_firstMessageFile; *at != nullptr; at = &(*at)->m_nextFile) {
    if (*at == &file) {
      *at = file.m_nextFile;
      file.m_nextFile = nullptr;
      return;
    }
  }
}
