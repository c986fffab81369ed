#include "Inspectors/Portable/FileSystem/BundleInspectors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "Files/FileIO.h"
#include "Inspectors/Mac/FileSystem/BundleVersions.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/FileSystem/FileTypeCodes.h"
#include "Inspectors/Portable/FileSystem/FileVersionInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Inspectors/Portable/Versions/VersionText.h"
#include "Platform/CFErrors.h"
#include "Platform/CFURLs.h"
#include "Platform/CFValues.h"
#include "Platform/Preferences.h"

char const* Preferences::TypeName() { return "preference"; }
char const* Bundle::TypeName() { return "bundle"; }

namespace values = property_list_values;
using MacintoshPlatform::inspector_version;

namespace {

constexpr char kShortVersionKey[] = "CFBundleShortVersionString";
constexpr char kBundleVersionKey[] = "CFBundleVersion";
constexpr char kIdentifierKey[] = "CFBundleIdentifier";

// --- Preferences -------------------------------------------------------------------------------

Preferences prefs_of(inspector_string const& domain) {
  return Preferences(SharedCFReference(MakeCFString(domain.Ref()).release()));
}

// The value of the key through the domain's search list, owned by the caller.
SharedCFReference PreferenceValue(inspector_string const& key, Preferences const& prefs) {
  AutoCFString const name = MakeCFString(key.Ref());
  try {
    return SharedCFReference(CopyAppPreference(name, prefs.Domain()).release());
  } catch (CFPreferencesCopyAppValueFailed const&) {
    throw NoSuchObject();
  }
}

inspector_string string_of_prefs(inspector_string const& key, Of, Preferences const& prefs) {
  return values::StringOf(PreferenceValue(key, prefs).get());
}
boolean boolean_of_prefs(inspector_string const& key, Of, Preferences const& prefs) {
  return values::BooleanOf(PreferenceValue(key, prefs).get());
}
integer integer_of_prefs(inspector_string const& key, Of, Preferences const& prefs) {
  return values::IntegerOf(PreferenceValue(key, prefs).get());
}
moment date_of_prefs(inspector_string const& key, Of, Preferences const& prefs) {
  return values::DateOf(PreferenceValue(key, prefs).get());
}
OSXArray array_of_prefs(inspector_string const& key, Of, Preferences const& prefs) {
  return values::ArrayOf(PreferenceValue(key, prefs).get());
}
OSXDictionary dictionary_of_prefs(inspector_string const& key, Of, Preferences const& prefs) {
  return values::DictionaryOf(PreferenceValue(key, prefs).get());
}

// --- Bundles -----------------------------------------------------------------------------------

std::string BundlePath(CFBundleRef bundle, char const* relative) {
  std::string path = bundle->URL()->Path();
  if (path.empty() || path.back() != '/') path += '/';
  return path + relative;
}

Bundle bundle_of(folder const& value) {
  AutoCFBundle bundle;
  try {
    bundle = MakeBundle(value.Location());
  } catch (CFBundleCreateFailed const&) {
    throw NoSuchObject();
  }
  struct stat status {};
  if (::stat(BundlePath(bundle, "Contents/Info.plist").c_str(), &status) != 0) throw NoSuchObject();
  return Bundle(SharedCFReference(bundle.release()));
}

// The information dictionary, or null when the bundle has none that reads.
AutoCFDictionary InfoDictionary(CFBundleRef bundle) {
  try {
    return BundleGetInfoDictionary(bundle);
  } catch (CFBundleGetInfoDictionaryFailed const&) {
    return AutoCFDictionary();
  }
}

// The value of the key in the localized information, else in the information dictionary,
// retained for the caller; null when neither has it.
SharedCFReference InfoValue(CFBundleRef bundle, char const* key) {
  try {
    AutoCFDictionary const local = BundleGetLocalInfoDictionary(bundle);
    if (CFTypeRef const value = local->Find(key)) return SharedCFReference::Retain(value);
  } catch (CFBundleGetLocalInfoDictionaryFailed const&) {
  }
  AutoCFDictionary const info = InfoDictionary(bundle);
  CFTypeRef const value = info ? info->Find(key) : nullptr;
  return SharedCFReference::Retain(value);
}

// The packed version number the bundle's "CFBundleVersion" gives; 0 without one.
std::uint32_t VersionNumber(CFBundleRef bundle) {
  AutoCFDictionary const info = InfoDictionary(bundle);
  CFTypeRef const value = info ? info->Find(kBundleVersionKey) : nullptr;
  if (value == nullptr || value->Kind() != CFKind::String) return 0;
  return MacintoshPlatform::PackedVersionNumber(static_cast<CFStringRef>(value)->Text());
}

inspector_version VersionOf(Bundle const& bundle, char const* key, bool withStage) {
  if (std::uint32_t const number = VersionNumber(bundle.Get()))
    return MacintoshPlatform::VersionOfPackedNumber(number, withStage);
  SharedCFReference const value = InfoValue(bundle.Get(), key);
  // A value of another kind is a fault of the bundle, not a missing version.
  CFStringRef const text = CFCast<CFStringRef>(value.get());
  if (text == nullptr) throw NoSuchObject();
  return MacintoshPlatform::TextToVersion(ConstData(std::string_view(text->Text())));
}

inspector_version version_of(Bundle const& bundle) { return VersionOf(bundle, kShortVersionKey, false); }
inspector_version bundle_version_of(Bundle const& bundle) { return VersionOf(bundle, kBundleVersionKey, true); }

// The type and creator codes of "Contents/PkgInfo"; both 0 without its eight bytes. Only a
// regular file is opened (a bundle is the user's to fill), and no more than those bytes read.
std::array<std::uint32_t, 2> PackageInfo(CFBundleRef bundle) {
  std::array<std::uint32_t, 2> codes{0, 0};
  std::string const path = BundlePath(bundle, "Contents/PkgInfo");
  int const descriptor = OpenRegularFileForReading(path.c_str()).descriptor;
  if (descriptor < 0) return codes;
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t const n = ::read(descriptor, bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(descriptor);
  if (got < sizeof bytes) return codes;
  for (std::size_t i = 0; i < 4; ++i) {
    codes[0] = codes[0] << 8 | bytes[i];
    codes[1] = codes[1] << 8 | bytes[4 + i];
  }
  return codes;
}

file_type type_of(Bundle const& bundle) { return file_type(PackageInfo(bundle.Get())[0]); }
file_signature creator_of(Bundle const& bundle) { return file_signature(PackageInfo(bundle.Get())[1]); }

OSXDictionary global_dictionary_of(Bundle const& bundle) {
  AutoCFDictionary info = InfoDictionary(bundle.Get());
  if (!info) throw NoSuchObject();
  return OSXDictionary(SharedCFReference(info.release()));
}

OSXDictionary local_dictionary_of(Bundle const& bundle) {
  try {
    AutoCFDictionary local = BundleGetLocalInfoDictionary(bundle.Get());
    return OSXDictionary(SharedCFReference(local.release()));
  } catch (CFBundleGetLocalInfoDictionaryFailed const&) {
    throw NoSuchObject();
  }
}

}  // namespace

Bundle bundle_named(inspector_string const& identifier) {
  AutoCFString const wanted = MakeCFString(identifier.Ref());
  CFBundleRef main = nullptr;
  try {
    main = MainBundle();
  } catch (DebuggableException const&) {
    throw NoSuchObject();
  }
  AutoCFDictionary const info = InfoDictionary(main);
  CFTypeRef const known = info ? info->Find(kIdentifierKey) : nullptr;
  if (known == nullptr || known->Kind() != CFKind::String ||
      static_cast<CFStringRef>(known)->Text() != wanted->Text()) {
    throw NoSuchObject();
  }
  return Bundle(SharedCFReference::Retain(main));
}

namespace {

template <typename R>
using OfPreference = PropertyByIndexOfObject<R, inspector_string, Preferences>;

// Preferences and bundles are read afresh at every evaluation: nothing here is fingerprinted.
Type<Preferences, NotFingerprintable> const preferenceType;
Type<Bundle, NotFingerprintable> const bundleType;

NamedGlobalProperty<Preferences> const preferenceOfWorld("preference", "preferences", prefs_of, nullptr);
OfPreference<inspector_string> const stringOfPrefs("string", "strings", string_of_prefs, nullptr);
OfPreference<boolean> const booleanOfPrefs("boolean", "booleans", boolean_of_prefs, nullptr);
OfPreference<integer> const integerOfPrefs("integer", "integers", integer_of_prefs, nullptr);
OfPreference<moment> const dateOfPrefs("date", "dates", date_of_prefs, nullptr);
OfPreference<OSXArray> const arrayOfPrefs("array", "arrays", array_of_prefs, nullptr);
OfPreference<OSXDictionary> const dictionaryOfPrefs("dictionary", "dictionaries", dictionary_of_prefs, nullptr);

Property<folder, Bundle> const bundleOfFolder("bundle", "bundles", bundle_of, nullptr);
NamedGlobalProperty<Bundle> const bundleOfWorld("bundle", "bundles", bundle_named, nullptr);
Property<Bundle, inspector_version> const versionOfBundle("version", "versions", version_of, nullptr);
Property<Bundle, inspector_version> const bundleVersionOfBundle("bundle version", "bundle versions",
                                                                bundle_version_of, nullptr);
Property<Bundle, file_type> const typeOfBundle("type", "types", type_of, nullptr);
Property<Bundle, file_signature> const creatorOfBundle("creator", "creators", creator_of, nullptr);
Property<Bundle, OSXDictionary> const globalDictionaryOfBundle("global dictionary", "global dictionaries",
                                                               global_dictionary_of, nullptr);
Property<Bundle, OSXDictionary> const localDictionaryOfBundle("local dictionary", "local dictionaries",
                                                              local_dictionary_of, nullptr);

}  // namespace
