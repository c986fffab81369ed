#include "Client/Evaluation/ContentStore/MessageFileReadingPath.h"

#include "Client/Evaluation/ContentStore/OpenFileCache.h"

void MessageFileReadingPath::Read(std::uint64_t offset, unsigned char* buffer, std::uint32_t length) const {
  FileReader reader(m_cache->Path(), offset);
  reader >> Data(buffer, buffer + length);
}
