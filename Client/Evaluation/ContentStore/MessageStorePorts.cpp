#include "Client/Evaluation/ContentStore/MessageStorePorts.h"

#include "Files/FileIO.h"

namespace {

class DirectOpener : public MessageFileOpener {
 public:
  void Open(FileReadingPath& path, FileLocation const& location) override { path.OpenExisting(location); }
  void Close(FileReadingPath& path) override { path.Close(); }
};

DirectOpener gDirectOpener;
NotationStorageFactory* gNotationStorages = nullptr;
MessageStoreAdviceList const* gAdviceList = nullptr;
MessageStoreLog* gLog = nullptr;
MessageFileOpener* gOpener = nullptr;

}  // namespace

void MessageStorePorts::SetNotationStorage(NotationStorageFactory* factory) { gNotationStorages = factory; }
void MessageStorePorts::SetAdviceList(MessageStoreAdviceList const* adviceList) { gAdviceList = adviceList; }
void MessageStorePorts::SetLog(MessageStoreLog* log) { gLog = log; }
void MessageStorePorts::SetOpener(MessageFileOpener* opener) { gOpener = opener; }

NotationStorageFactory* MessageStorePorts::NotationStorages() { return gNotationStorages; }
MessageStoreAdviceList const* MessageStorePorts::AdviceList() { return gAdviceList; }
MessageFileOpener& MessageStorePorts::Opener() { return gOpener != nullptr ? *gOpener : gDirectOpener; }
MessageStoreLog* MessageStorePorts::LogPort() { return gLog; }

void MessageStorePorts::Log(std::string_view text) noexcept {
  if (gLog == nullptr) return;
  try {
    gLog->Entry(text);
  } catch (...) {
  }
}
