#pragma once
// The agent's storage folders as the inspectors reach them. The host fills the entries with the
// storage layout's functions; the site locations are made with the inspector library's own
// function for a child location, so that what comes back is of the library's making.

#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"
#include "Core/StringFamily/UString.h"

class InspectorStorageContextError : public DebuggableException {};

class InspectorStorageContext {
 public:
  using FolderFunction = FileLocation (*)();
  using ChildLocationFunction = FileLocation (*)(FileLocation const& parent, UStringRef<UTF8> const& name);
  using SiteAdviceFunction = FileLocation (*)(ChildLocationFunction child, UStringRef<UTF8> const& siteName);
  using SiteDataFunction = FileLocation (*)(ChildLocationFunction child, FileLocation const& siteFolder);
  using SiteProfileFunction = FileLocation (*)(ChildLocationFunction child, FileName const& siteFolderName);

  InspectorStorageContext() = default;
  InspectorStorageContext(InspectorStorageContext const&) = default;
  InspectorStorageContext& operator=(InspectorStorageContext const&) = default;
  virtual ~InspectorStorageContext() = default;

  // Each throws InspectorStorageContextError when its entry is empty.
  FileLocation GetStorageLocation() const { return CallContextEntry<InspectorStorageContextError>(storageLocation); }
  FileLocation GetExecutableLocation() const {
    return CallContextEntry<InspectorStorageContextError>(executableLocation);
  }
  FileLocation GetGlobalLocation() const { return CallContextEntry<InspectorStorageContextError>(globalLocation); }
  FileLocation GetLibLocation() const { return CallContextEntry<InspectorStorageContextError>(libLocation); }
  FileLocation GetZLNDataLocation() const { return CallContextEntry<InspectorStorageContextError>(dataLocation); }
  FileLocation GetSiteAdviceLocation(ChildLocationFunction child, UStringRef<UTF8> const& siteName) const {
    return CallContextEntry<InspectorStorageContextError>(siteAdviceLocation, child, siteName);
  }
  FileLocation GetSiteDataLocation(ChildLocationFunction child, FileLocation const& siteFolder) const {
    return CallContextEntry<InspectorStorageContextError>(siteDataLocation, child, siteFolder);
  }
  FileLocation GetProfileLocation(ChildLocationFunction child, FileName const& siteFolderName) const {
    return CallContextEntry<InspectorStorageContextError>(profileLocation, child, siteFolderName);
  }
  FileLocation GetProfileFileLocation(ChildLocationFunction child, FileName const& siteFolderName) const {
    return CallContextEntry<InspectorStorageContextError>(profileFileLocation, child, siteFolderName);
  }

  // The entries, in table order; empty until the host fills them.
  FolderFunction storageLocation = nullptr;
  FolderFunction executableLocation = nullptr;
  FolderFunction globalLocation = nullptr;
  FolderFunction libLocation = nullptr;
  FolderFunction dataLocation = nullptr;
  SiteAdviceFunction siteAdviceLocation = nullptr;
  SiteDataFunction siteDataLocation = nullptr;
  SiteProfileFunction profileLocation = nullptr;
  SiteProfileFunction profileFileLocation = nullptr;
};
