#include "Client/DirectoryCache/ComputerMetadata.h"

ZelnorADComputer& ComputerMetadata::The() {
  static ZelnorADComputer* const record = new ZelnorADComputer();
  return *record;
}
