#include "Inspectors/Portable/FileSystem/StartupItemInspectors.h"

#include <cstdint>
#include <optional>

#include "Files/SpecialFolders.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileInspectors.h"
#include "Inspectors/Portable/FileSystem/FolderIterationInspectors.h"
#include "Inspectors/Portable/FileSystem/SpecialFolderInspectors.h"

using SpecialFolders::FolderType;

char const* EnableableFile::TypeName() { return "enableable_file"; }

namespace {

// The file of the name in the special folder; NoSuchObject when either is missing or the name
// is that of a folder.
file special_file(std::uint32_t folderType, inspector_string const& name) {
  return file_of(name.Ref(), special_folder(folderType));
}

// The walk of one pair: the files of the enabled folder, then those of the disabled one. Only
// NoSuchObject (a missing folder, the end of a folder) moves the walk on; other failures end it.
template <std::uint32_t Enabled, std::uint32_t Disabled>
class SpecialItemIterator {
 public:
  EnableableFile First() {
    m_enabledPhase = true;
    try {
      return FirstEnabled();
    } catch (NoSuchObject const&) {
      m_enabledPhase = false;
      return FirstDisabled();
    }
  }
  EnableableFile Next() {
    if (!m_enabledPhase) return NextDisabled();
    try {
      return NextEnabled();
    } catch (NoSuchObject const&) {
      m_enabledPhase = false;
      return FirstDisabled();
    }
  }
  EnableableFile FirstEnabled() { return Start(Enabled, true); }
  EnableableFile NextEnabled() { return Step(true); }
  EnableableFile FirstDisabled() { return Start(Disabled, false); }
  EnableableFile NextDisabled() { return Step(false); }

 private:
  EnableableFile Start(std::uint32_t folderType, bool enabled) {
    m_folder.reset();
    m_folder.emplace(special_folder(folderType));
    return EnableableFile(m_files.FirstFile(Of{}, *m_folder), enabled);
  }
  EnableableFile Step(bool enabled) {
    if (!m_folder) throw NoSuchObject();
    return EnableableFile(m_files.NextFile(Of{}, *m_folder), enabled);
  }

  std::optional<folder> m_folder;
  folder_item_iterator m_files;
  bool m_enabledPhase = true;
};

// The file of one name in the enabled folder, then in the disabled one: at most two values.
template <std::uint32_t Enabled, std::uint32_t Disabled>
class NamedSpecialItemIterator {
 public:
  EnableableFile First(inspector_string const& name) {
    m_disabledPending = true;
    try {
      return EnableableFile(special_file(Enabled, name), true);
    } catch (NoSuchObject const&) {
      return Next(name);
    }
  }
  EnableableFile Next(inspector_string const& name) {
    if (!m_disabledPending) throw NoSuchObject();
    m_disabledPending = false;
    return EnableableFile(special_file(Disabled, name), false);
  }

 private:
  bool m_disabledPending = false;
};

template <std::uint32_t Code, bool Enabled>
EnableableFile named_item(inspector_string const& name) {
  return EnableableFile(special_file(Code, name), Enabled);
}

// The twelve walks and twelve lookups of one pair.
template <std::uint32_t E, std::uint32_t D>
struct SpecialItemPhrases {
  using Walk = SpecialItemIterator<E, D>;
  using Named = NamedSpecialItemIterator<E, D>;
  SpecialItemPhrases(char const* singular, char const* plural, char const* enabledSingular,
                     char const* enabledPlural, char const* disabledSingular, char const* disabledPlural)
      : all(singular, plural, &Walk::First, &Walk::Next, nullptr),
        enabled(enabledSingular, enabledPlural, &Walk::FirstEnabled, &Walk::NextEnabled, nullptr),
        disabled(disabledSingular, disabledPlural, &Walk::FirstDisabled, &Walk::NextDisabled, nullptr),
        byName(singular, plural, &Named::First, &Named::Next, nullptr),
        enabledByName(enabledSingular, enabledPlural, &named_item<E, true>, nullptr),
        disabledByName(disabledSingular, disabledPlural, &named_item<D, false>, nullptr) {}
  IteratedPropertyOfWorld<Walk, EnableableFile> all;
  IteratedPropertyOfWorld<Walk, EnableableFile> enabled;
  IteratedPropertyOfWorld<Walk, EnableableFile> disabled;
  IteratedPropertyByIndexOfWorld<Named, EnableableFile, inspector_string> byName;
  NamedGlobalProperty<EnableableFile> enabledByName;
  NamedGlobalProperty<EnableableFile> disabledByName;
};

boolean enabled_of(EnableableFile const& value) { return value.Enabled(); }
boolean disabled_of(EnableableFile const& value) { return !value.Enabled(); }

DerivedType<EnableableFile, file, NotFingerprintable> const enableableFileType;
Property<EnableableFile, boolean> const enabledOf("enabled", "enableds", enabled_of, nullptr);
Property<EnableableFile, boolean> const disabledOf("disabled", "disableds", disabled_of, nullptr);

SpecialItemPhrases<FolderType("extn"), FolderType("extD")> const extensions(
    "extension", "extensions", "enabled extension", "enabled extensions", "disabled extension",
    "disabled extensions");
SpecialItemPhrases<FolderType("ctrl"), FolderType("ctrD")> const controlPanels(
    "control panel", "control panels", "enabled control panel", "enabled control panels", "disabled control panel",
    "disabled control panels");
SpecialItemPhrases<FolderType("strt"), FolderType("strD")> const startupItems(
    "startup item", "startup items", "enabled startup item", "enabled startup items", "disabled startup item",
    "disabled startup items");
SpecialItemPhrases<FolderType("shdf"), FolderType("shdD")> const shutdownItems(
    "shutdown item", "shutdown items", "enabled shutdown item", "enabled shutdown items", "disabled shutdown item",
    "disabled shutdown items");

}  // namespace
