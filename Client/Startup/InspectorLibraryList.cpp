#include "Client/Startup/InspectorLibraryList.h"

InspectorLibraryList& InspectorLibraryList::The() {
  static InspectorLibraryList list;
  return list;
}
