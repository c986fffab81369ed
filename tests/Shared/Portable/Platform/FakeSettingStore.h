/*
 * Keeps settings in memory and makes itself the installed store from construction to destruction,
 * so code under test reaches it without being handed a reference. Reads and writes share one
 * public map, which tests may seed before a read or inspect after a write.
 */
#pragma once
// A settings store for tests: installed as the Settings store while it lives.

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "Platform/Settings/SettingStore.h"

namespace zln_test {

// The settings store as a plain map of (section, key) to value; it can be told to refuse.
class FakeSettingStore : public MacintoshPlatform::SettingStore {
 public:
  FakeSettingStore() { MacintoshPlatform::InstallZLNSettingStore(this); }
  // Uninstalls whatever store is current, so keep one instance alive at a time: destroying a
  // second would leave the first uninstalled.
  ~FakeSettingStore() override { MacintoshPlatform::InstallZLNSettingStore(nullptr); }

  // An absent pair gives an empty iterator, which is how callers come to use their defaults; a
  // stored empty string still gives one item.
  MacintoshPlatform::SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                        UStringRef<UTF8> const& name) override {
    auto const found = values.find({std::string(AsStringView(section)), std::string(AsStringView(name))});
    if (found == values.end()) return MacintoshPlatform::SettingIterator();
    return MacintoshPlatform::SettingIterator(
        {MacintoshPlatform::Setting{CopiedUString<UTF8>(UTF8Ref(found->second)), Instant::Never(), {}, false}});
  }
  // Yields nothing even when the map has entries in the section; only single-item lookups see
  // them.
  MacintoshPlatform::SettingIterator IteratorForSection(UStringRef<UTF8> const&) override { return MacintoshPlatform::SettingIterator(); }

  bool Set(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name, UStringRef<UTF8> const& value,
           Instant date, bool* refused) override {
    // Both failures come before any assignment, so a refused write leaves the map and lastDate as
    // they were. The refused flag is not touched in any case.
    if (failure == Failure::Report) return false;
    if (failure == Failure::Raise) throw std::runtime_error("store broken");
    lastDate = date;
    values[{std::string(AsStringView(section)), std::string(AsStringView(name))}] =
        std::string(AsStringView(value));
    return true;
  }

  // The configuration keys use none of these.
  bool SetValueOnly(UStringRef<UTF8> const&, UStringRef<UTF8> const&, UStringRef<UTF8> const&) override {
    return false;
  }
  bool SetDateOnly(UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant) override { return false; }
  bool Clear(UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant, bool*) override { return false; }
  bool Flush(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override { return false; }
  bool Flush(UStringRef<UTF8> const&) override { return false; }
  bool Flush() override { return false; }
  bool ResetDates(UStringRef<UTF8> const&) override { return false; }
  bool ResetDates() override { return false; }
  bool RemoveSetting(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override { return false; }
  bool RemoveSettingsWithPrefix(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override { return false; }
  bool RemoveSettings(UStringRef<UTF8> const&) override { return false; }
  bool RemoveSettings() override { return false; }
  bool ResetDate(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override { return false; }
  void RenameSection(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override {}

  // Report makes Set return false and Raise makes it throw; reads are unaffected by either.
  enum class Failure { None, Report, Raise } failure = Failure::None;
  std::map<std::pair<std::string, std::string>, std::string> values;
  // The date given to the last successful Set, kept apart from the map because items read back
  // carry Instant::Never().
  Instant lastDate;
};

}  // namespace zln_test
