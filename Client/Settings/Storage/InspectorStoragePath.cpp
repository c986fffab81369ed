#include "Client/Settings/Storage/InspectorStoragePath.h"

#include "Client/Settings/Storage/StoragePath.h"
#include "Files/ReservedNames.h"

FileLocation InspectorStoragePath::InspectorSiteAdviceLocation(ChildLocationFunction child,
                                                               UStringRef<UTF8> const& siteName) {
  return child(StoragePath::GetDataLocation(), siteName);
}

FileLocation InspectorStoragePath::InspectorSiteDataLocation(ChildLocationFunction child,
                                                             FileLocation const& siteFolder) {
  return child(siteFolder, cRESERVED_DIRECTORY_LOCAL);
}

FileLocation InspectorStoragePath::InspectorProfileLocation(ChildLocationFunction child,
                                                            FileName const& siteFolderName) {
  return child(StoragePath::SiteDataLocation(StoragePath::SiteAdviceLocation(siteFolderName)), cRESERVED_SITE_PROFILE);
}

FileLocation InspectorStoragePath::InspectorProfileFileLocation(ChildLocationFunction child,
                                                                FileName const& siteFolderName) {
  return child(StoragePath::SiteAdviceLocation(siteFolderName), cRESERVED_PROFILE_FILENAME);
}
