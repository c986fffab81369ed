#include "Client/InspectorContexts/ClientInspectorStatusContext.h"

#include <string>

#include "Client/Uploads/Manager/UploadProgressPort.h"

UploadProgressPort* ClientInspectorStatusContext::uploadManager = nullptr;

bool ClientInspectorStatusContext::GetUploadStatusString(AutoUString<UTF8>& text) const {
  if (uploadManager == nullptr) return false;
  std::string const progress = uploadManager->GetUploadProgress();
  auto const* bytes = reinterpret_cast<unsigned char const*>(progress.data());
  text = AutoUString<UTF8>(UTF8(), bytes, bytes + progress.size());
  return true;
}
