/*
 * Finds volumes by walk, name, position or contained item, and answers the phrases about the one
 * found. A lookup reads a volume list, fetches one record by position and moves it into a volume
 * value; the property functions then read that stored record and do not go back to the list. A
 * walk must begin with First or FirstWithName, which load the list that Next and NextWithName step
 * through. A lookup that finds nothing ends in NoSuchObject. The static objects at the end tie
 * these functions to their phrases during static initialization.
 */
#include "Inspectors/Portable/FileSystem/VolumeInspectors.h"

#include <string>
#include <utility>

#include "Core/Time.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Strings/CaseMapping.h"
#include "Strings/StringOperations.h"

using MacintoshPlatform::VolumeInfo;
using MacintoshPlatform::VolumeList;

namespace {

// Prefers the root already held in the record; without one, the folder is built from the record's
// URL text.
folder RootFolder(VolumeInfo const& info) {
  if (info.root) return folder(*info.root);
  return folder(FileLocation(UTF8Ref(info.volumeURL)), false);
}

// A nonzero result means the list gave no record for the position, which becomes NoSuchObject, so
// callers receive a filled record or an exception.
volume VolumeAt(VolumeList const& list, std::int32_t position) {
  VolumeInfo info;
  if (list.GetVolumeInfoByIndex(position, info) != 0) throw NoSuchObject();
  return volume(std::move(info));
}

// Both names are brought to composed form before the caseless comparison, so an e followed by a
// combining acute accent matches the single letter é, and "DATA" matches "Data".
bool NameMatches(std::string const& volumeName, inspector_string const& wanted) {
  AutoUString<UTF8> const name = CanonicalNFC(UTF8Ref(volumeName));
  AutoUString<UTF8> const text = CanonicalNFC(wanted.Ref());
  return EqualIgnoringCase(name.Ref(), text.Ref());
}

// The position is looked up and used on the same list object; reading the list a second time could
// put another volume at that number.
volume VolumeOfItem(filesystem_object const& item) {
  std::shared_ptr<VolumeList const> const list = VolumeList::Read();
  std::optional<std::size_t> const position =
      list->PositionOfItem(std::string(AsStringView(item.Location().Path())));
  if (!position) throw NoSuchObject();
  return VolumeAt(*list, static_cast<std::int32_t>(*position));
}

}  // namespace

// The base is initialized before the member, so RootFolder reads the record while it is still
// whole and the move into m_info comes after. The parameter must not be used once m_info has taken
// it.
volume::volume(VolumeInfo info) : folder(RootFolder(info)), m_info(std::move(info)) {}

char const* volume::TypeName() { return "volume"; }

// Capacities, counts and names take no part, so values made at different times still compare equal
// while the UUID text stays the same.
bool operator==(volume const& a, volume const& b) { return a.Info().volumeUUID == b.Info().volumeUUID; }

volume VolumeIterator::First() {
  m_list = VolumeList::Read();
  m_position = 0;
  return Next();
}

volume VolumeIterator::Next() {
  // The null test covers a call made before any First. The bound is tested before the increment:
  // the last step goes from 32766 to 32767, the largest value the 16-bit position can hold.
  if (!m_list || m_position >= kLastVolumePosition) throw NoSuchObject();
  volume found = VolumeAt(*m_list, m_position);
  // Reached only when VolumeAt succeeded, so after a failure the position stays put and another
  // call asks for the same one again.
  ++m_position;
  return found;
}

volume VolumeIterator::FirstWithName(inspector_string const& name) {
  m_list = VolumeList::Read();
  m_position = 0;
  return NextWithName(name);
}

volume VolumeIterator::NextWithName(inspector_string const& name) {
  if (!m_list) throw NoSuchObject();
  while (m_position < kLastVolumePosition) {
    VolumeInfo info;
    // The first position without a record ends the search; later positions are not tried.
    if (m_list->GetVolumeInfoByIndex(m_position, info) != 0) break;
    // Stepping before the name test lets the next call resume after a match instead of finding the
    // same volume again. Volumes sharing a name are thus delivered one by one.
    ++m_position;
    if (NameMatches(info.volumeName, name)) return volume(std::move(info));
  }
  throw NoSuchObject();
}

volume volume_of_index(unsigned long long position) {
  // Compared at full width before narrowing: 4294967296 cast straight to 32 bits would become 0
  // and answer with the first volume.
  if (position > static_cast<unsigned long long>(kLastVolumePosition)) throw NoSuchObject();
  // The temporary pointer keeps the list alive until the full expression ends, and the result is a
  // value that owns its record.
  return VolumeAt(*VolumeList::Read(), static_cast<std::int32_t>(position));
}

volume volume_of_file(file const& item) { return VolumeOfItem(item); }
volume volume_of_folder(folder const& item) { return VolumeOfItem(item); }

// The division drops the fraction: 1 free of 3 gives 100 / 3 = 33. A capacity of zero answers 0
// rather than dividing by it.
std::uint64_t percent_free_of(VolumeInfo const& info) {
  if (info.totalCapacity == 0) return 0;
  // In 128 bits so that a volume beyond 184 PB does not wrap the product.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(info.availableCapacity) * 100 /
                                    info.totalCapacity);
}

std::uint64_t percent_used_of(VolumeInfo const& info) {
  // The second test guards the unsigned subtraction below, which would wrap to a huge number if
  // more were available than the total.
  if (info.totalCapacity == 0 || info.availableCapacity > info.totalCapacity) return 0;
  // Rounded down separately from the free percentage, so the two need not add up to 100: with 1
  // free of 3, used is 200 / 3 = 66 and free is 33.
  return static_cast<std::uint64_t>(
      static_cast<unsigned __int128>(info.totalCapacity - info.availableCapacity) * 100 / info.totalCapacity);
}

namespace {

inspector_string name_of_volume(volume const& value) {
  return inspector_string(CanonicalNFC(UTF8Ref(value.Info().volumeName)));
}
integer total_space_of(volume const& value) { return integer_of(value.Info().totalCapacity); }
integer free_space_of(volume const& value) { return integer_of(value.Info().availableCapacity); }
integer used_space_of(volume const& value) {
  VolumeInfo const& info = value.Info();
  // Uses the same guard as percent_used_of, so both answer 0 when the available figure exceeds the
  // total.
  return integer_of(
      info.availableCapacity > info.totalCapacity ? 0 : info.totalCapacity - info.availableCapacity);
}
integer free_percent_of(volume const& value) { return integer_of(percent_free_of(value.Info())); }
integer used_percent_of(volume const& value) { return integer_of(percent_used_of(value.Info())); }
integer files_of(volume const& value) { return integer_of(value.Info().fileCount); }
integer directories_of(volume const& value) { return integer_of(value.Info().directoryCount); }
integer alloc_of(volume const& value) { return integer_of(value.Info().allocationBlockCount); }
integer flags_of(volume const& value) { return integer_of(value.Info().mountFlags); }
// Seconds are scaled to microseconds and added to the local start of 1904: a creationTime of 60
// adds 60,000,000 and gives one minute past midnight.
moment init_date_of(volume const& value) {
  // The time has no source here: the record's 0 is the language's first day.
  return moment(january_1_1904_Local().Value() + value.Info().creationTime * 1'000'000);
}
moment modification_time_of_volume(volume const& value) {
  // The root's own modification time, converted as an item's is (wrapping, as instants do), so
  // that the two agree even for a time set beyond what microseconds can count.
  return moment(TimeInterval::FromSeconds(value.Info().modificationTime).Microseconds());
}
inspector_string type_of(volume const& value) {
  return inspector_string(
      UTF8Ref(std::string_view(MacintoshPlatform::DriveTypeText(value.Info().driveType))));
}

// Objects in one source file are constructed in the order they are defined, so the type is set up
// before the properties that use it.
DerivedType<volume, folder, NotFingerprintable> const volumeType;
RelationEqual<volume, volume> const volumeEqual(nullptr);

// The lookups under each of the three names.
struct VolumeLookups {
  // The members are constructed in declaration order, whatever the order written here; keep the
  // two lists alike. One pair of names serves five lookups, told apart by their parameters.
  VolumeLookups(char const* singular, char const* plural)
      : all(singular, plural, &VolumeIterator::First, &VolumeIterator::Next, nullptr),
        named(singular, plural, &VolumeIterator::FirstWithName, &VolumeIterator::NextWithName, nullptr),
        numbered(singular, plural, volume_of_index, nullptr),
        ofFile(singular, plural, volume_of_file, nullptr),
        ofFolder(singular, plural, volume_of_folder, nullptr) {}
  IteratedPropertyOfWorld<VolumeIterator, volume> const all;
  IteratedPropertyByIndexOfWorld<VolumeIterator, volume, inspector_string> const named;
  NumberedGlobalProperty<volume> const numbered;
  Property<file, volume> const ofFile;
  Property<folder, volume> const ofFolder;
};

VolumeLookups const volumeLookups("volume", "volumes");
VolumeLookups const driveLookups("drive", "drives");
VolumeLookups const filesystemLookups("filesystem", "filesystems");

Property<volume, inspector_string> const nameOfVolume("name", "names", name_of_volume, nullptr);
// Shares its function with "total space", so the two phrases give the same number.
Property<volume, integer> const sizeOfVolume("size", "sizes", total_space_of, nullptr);
Property<volume, integer> const totalSpaceOfVolume("total space", "total spaces", total_space_of, nullptr);
Property<volume, integer> const freeSpaceOfVolume("free space", "free spaces", free_space_of, nullptr);
Property<volume, integer> const usedSpaceOfVolume("used space", "used spaces", used_space_of, nullptr);
Property<volume, integer> const freePercentOfVolume("free percent", "free percents", free_percent_of,
                                                    nullptr);
Property<volume, integer> const usedPercentOfVolume("used percent", "used percents", used_percent_of,
                                                    nullptr);
Property<volume, integer> const fileCountOfVolume("file count", "file counts", files_of, nullptr);
Property<volume, integer> const directoryCountOfVolume("directory count", "directory counts", directories_of,
                                                       nullptr);
Property<volume, integer> const allocationBlockCountOfVolume("allocation block count",
                                                             "allocation block counts", alloc_of, nullptr);
Property<volume, moment> const initDateOfVolume("init date", "init dates", init_date_of, nullptr);
Property<volume, moment> const modificationTimeOfVolume("modification time", "modification times",
                                                        modification_time_of_volume, nullptr);
Property<volume, integer> const flagOfVolume("flag", "flags", flags_of, nullptr);
Property<volume, inspector_string> const typeOfVolume("type", "types", type_of, nullptr);

}  // namespace
