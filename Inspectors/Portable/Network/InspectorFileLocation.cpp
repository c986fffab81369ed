#include "Inspectors/Portable/Network/InspectorFileLocation.h"

#include "Files/FileName.h"

FileLocation InspectorFileLocation(FileLocation const& folder, UStringRef<UTF8> const& name) {
  return folder.Child(FileName(name));
}
