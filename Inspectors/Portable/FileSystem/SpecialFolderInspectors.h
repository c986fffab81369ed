#pragma once
// The platform's standard folders by phrase: the seven folder domains ("system domain", "user
// domain" ...), the sixty-nine special folders of the world (in the system domain) or of a
// domain, and the named frameworks inside a domain's frameworks folder. The folders come from
// the table of Files/SpecialFolders.h under the system root; no lookup creates a folder.
//
// The last ten successful lookups are kept, keyed by domain and folder type, until the engine
// clears its inspector caches: a folder removed after its lookup is still answered until then.
// The oldest entry is replaced first, whether or not it was asked for since; failed lookups
// are never kept. The cache is unguarded, like the evaluation that uses it.

#include <cstddef>
#include <cstdint>

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

// A folder domain's number (SpecialFolders::kSystemDomain ...).
class domain {
 public:
  explicit domain(short number) : m_number(number) {}
  short Number() const { return m_number; }
  // "domain".
  static char const* TypeName();

 private:
  short m_number;
};

// The folder of the type in the domain, through the cache; NoSuchObject when the table has no
// such folder or it is missing or no folder. Other failures to examine it propagate.
folder special_folder_of_domain(std::uint32_t folderType, short domain);
// The same in the system domain.
folder special_folder(std::uint32_t folderType);

// The folder "{name}.framework" inside the domain's frameworks folder, looked up as a folder
// inside a folder is; NoSuchObject when either is missing.
folder framework_folder_of_domain(inspector_string const& name, domain const& inDomain);

// Empties the cache.
void ClearSpecialFolderCache();
// How many lookups have examined the file system since the process started: those the cache
// could not answer.
std::size_t SpecialFolderExaminations();
