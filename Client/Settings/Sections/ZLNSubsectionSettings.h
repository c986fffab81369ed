#pragma once
// One section of a settings store, seen through SubsectionStore. It holds no data of its own:
// every call goes to the store, which a process-wide section finds through the store's
// accessor on each call, so that it follows the store start-up installs. Reads go to the store's
// reader, so that a program that installed only readers (the query tool) reads them the same.

#include "Client/Settings/Sections/SubsectionStore.h"
#include "Platform/Settings/SettingStore.h"

namespace MacintoshPlatform {

class ZLNSubsectionSettings : public SubsectionStore {
 public:
  using Accessor = SettingStore& (*)();
  using ReaderAccessor = SettingStoreReader& (*)();

  ZLNSubsectionSettings(Accessor store, ReaderAccessor reader, UStringRef<UTF8> const& section);
  ZLNSubsectionSettings(SettingStore& store, UStringRef<UTF8> const& section);

  CopiedUString<UTF8> GetString(UStringRef<UTF8> const& name, bool& found,
                                unsigned* marker = nullptr) override;
  bool SetString(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override;
  bool SetStringValueOnly(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override;
  bool Flush(UStringRef<UTF8> const& name) override;
  bool Flush() override;
  void HoldWrites() override { Store().HoldWrites(); }
  bool ReleaseWrites() override { return Store().ReleaseWrites(); }
  bool ResetDates() override;

  SettingStore& Store() const { return m_accessor != nullptr ? m_accessor() : *m_store; }
  SettingStoreReader& Reader() const { return m_reader != nullptr ? m_reader() : *m_store; }
  UStringRef<UTF8> Section() const { return m_section.Ref(); }

 private:
  Accessor m_accessor = nullptr;
  ReaderAccessor m_reader = nullptr;
  SettingStore* m_store = nullptr;
  CopiedUString<UTF8> m_section;
};

// The process-wide sections, made on first use.
SubsectionStore& ZLNClientSettingStore();
SubsectionStore& ZLNAdministratorsSettingStore();
SubsectionStore& ZLNAgentInterfacesSettingStore();
SubsectionStore& ZLNCustomSiteSettingStore();
SubsectionStore& ZLNUserOrMachineSettingStore();
SubsectionStore& ZLNGlobalOptionStore();
SubsectionStore& ZLNServerClientRegister();
SubsectionStore& GatherServiceSettingStore();
SubsectionStore& PropServerSettingStore();

}  // namespace MacintoshPlatform
