#pragma once
// The site locations that the inspector library asks for through its evaluation context. The
// library hands in its own function that makes a child location (a parent and a name text), so
// that the locations it gets back are of its own making; each maker applies it once to a folder
// of the storage layout.

#include "Files/FileLocation.h"
#include "Files/FileName.h"

class InspectorStoragePath {
 public:
  using ChildLocationFunction = FileLocation (*)(FileLocation const& parent, UStringRef<UTF8> const& name);

  InspectorStoragePath() = delete;

  // The data folder and the site name: the site's folder.
  static FileLocation InspectorSiteAdviceLocation(ChildLocationFunction child, UStringRef<UTF8> const& siteName);
  // The site folder and "__Local".
  static FileLocation InspectorSiteDataLocation(ChildLocationFunction child, FileLocation const& siteFolder);
  // The site's local folder and "SiteVars", for the site of that folder name.
  static FileLocation InspectorProfileLocation(ChildLocationFunction child, FileName const& siteFolderName);
  // The site's folder and "Profile.htm".
  static FileLocation InspectorProfileFileLocation(ChildLocationFunction child, FileName const& siteFolderName);
};
