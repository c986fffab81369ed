#include "Client/Sites/Archives/DispatchErrors.h"

#include "Files/FileErrors.h"
#include "Inspectors/Portable/Client/DeferredAction.h"

TransportStatus DispatchErrors::Gather() {
  using Code = TransportStatus::TransportStatusCode;
  try {
    throw;
  } catch (DeferredAction const&) {
    throw;
  } catch (FileIOError const&) {
    return TransportStatus(Code::SiteFileOperationError);
  } catch (FormatError const&) {
    return TransportStatus(Code::SiteFileOperationError);
  } catch (...) {
    return TransportStatus(Code::UndefinedError);
  }
}
