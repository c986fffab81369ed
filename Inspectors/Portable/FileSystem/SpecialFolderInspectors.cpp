#include "Inspectors/Portable/FileSystem/SpecialFolderInspectors.h"

#include <array>
#include <optional>
#include <string>

#include "Files/FileErrors.h"
#include "Files/SpecialFolders.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FolderInspectors.h"
#include "Inspectors/Portable/FileSystem/ItemCache.h"

using SpecialFolders::FolderType;

char const* domain::TypeName() { return "domain"; }

namespace {

constexpr std::size_t kCacheEntries = 10;

struct CacheEntry {
  short domain = 0;
  std::uint32_t folderType = 0;
  std::optional<folder> found;
};

// Entries below `used` are valid; `next` is the one the next miss fills, the oldest once full.
std::array<CacheEntry, kCacheEntries> sCache;
std::size_t sNext = 0;
std::size_t sUsed = 0;
std::size_t sExaminations = 0;

ItemCacheClearing const clearSpecialFolders(&ClearSpecialFolderCache);

}  // namespace

void ClearSpecialFolderCache() {
  sNext = 0;
  sUsed = 0;
  for (CacheEntry& entry : sCache) entry.found.reset();
}

std::size_t SpecialFolderExaminations() { return sExaminations; }

folder special_folder_of_domain(std::uint32_t folderType, short inDomain) {
  for (std::size_t i = 0; i < sUsed; ++i)
    if (sCache[i].domain == inDomain && sCache[i].folderType == folderType) return *sCache[i].found;
  ++sExaminations;
  std::optional<folder> found;
  try {
    FileItem const item = ExamineItem(FileLocation(folderType, inDomain, 0));
    if (!item.IsDirectory()) throw NoSuchObject();
    found.emplace(item);
  } catch (MacintoshPlatform::CannotCreateSpecialFolder const&) {
    throw NoSuchObject();
  } catch (FileNotFoundError const&) {
    throw NoSuchObject();
  }
  CacheEntry& entry = sCache[sNext];
  entry.domain = inDomain;
  entry.folderType = folderType;
  entry.found = found;
  sNext = (sNext + 1) % kCacheEntries;
  if (sUsed < kCacheEntries) ++sUsed;
  return *found;
}

folder special_folder(std::uint32_t folderType) {
  return special_folder_of_domain(folderType, SpecialFolders::kSystemDomain);
}

folder framework_folder_of_domain(inspector_string const& name, domain const& inDomain) {
  folder const frameworks = special_folder_of_domain(FolderType("fram"), inDomain.Number());
  std::string text(name.Bytes().AsStringView());
  text += ".framework";
  auto const* const bytes = reinterpret_cast<unsigned char const*>(text.data());
  try {
    return folder_of(UStringRef<UTF8>(bytes, bytes + text.size()), frameworks);
  } catch (FileIOError const&) {
    throw NoSuchObject();
  }
}

namespace {

template <short D>
domain domain_of_world() {
  return domain(D);
}

folder framework_folder(inspector_string const& name) {
  return framework_folder_of_domain(name, domain(SpecialFolders::kSystemDomain));
}

folder framework_of_domain(inspector_string const& name, Of, domain const& inDomain) {
  return framework_folder_of_domain(name, inDomain);
}

template <std::uint32_t C>
folder special_folder_of_world() {
  return special_folder(C);
}

template <std::uint32_t C>
folder special_folder_in(domain const& inDomain) {
  return special_folder_of_domain(C, inDomain.Number());
}

// The phrase of the world and the same phrase of a domain.
template <std::uint32_t C>
struct SpecialFolderDecl {
  SpecialFolderDecl(char const* singular, char const* plural)
      : ofWorld(singular, plural, &special_folder_of_world<C>, nullptr),
        ofDomain(singular, plural, &special_folder_in<C>, nullptr) {}
  GlobalProperty<folder> ofWorld;
  Property<domain, folder> ofDomain;
};

Type<domain, NotFingerprintable> const domainType;
GlobalProperty<domain> const systemDomain("system domain", "system domains",
                                          &domain_of_world<SpecialFolders::kSystemDomain>, nullptr);
GlobalProperty<domain> const localDomain("local domain", "local domains",
                                         &domain_of_world<SpecialFolders::kLocalDomain>, nullptr);
GlobalProperty<domain> const userDomain("user domain", "user domains", &domain_of_world<SpecialFolders::kUserDomain>,
                                        nullptr);
GlobalProperty<domain> const networkDomain("network domain", "network domains",
                                           &domain_of_world<SpecialFolders::kNetworkDomain>, nullptr);
GlobalProperty<domain> const classicDomain("classic domain", "classic domains",
                                           &domain_of_world<SpecialFolders::kClassicDomain>, nullptr);
GlobalProperty<domain> const onSystemDiskDomain("on system disk domain", "on system disk domains",
                                                &domain_of_world<SpecialFolders::kOnSystemDisk>, nullptr);
GlobalProperty<domain> const onAppropriateDiskDomain("on appropriate disk domain", "on appropriate disk domains",
                                                     &domain_of_world<SpecialFolders::kOnAppropriateDisk>, nullptr);

NamedGlobalProperty<folder> const frameworkOfWorld("framework", "frameworks", framework_folder, nullptr);
PropertyByIndexOfObject<folder, inspector_string, domain> const frameworkOfDomain("framework", "frameworks",
                                                                                 framework_of_domain, nullptr);

SpecialFolderDecl<FolderType("macs")> const folder1("system folder", "system folders");
SpecialFolderDecl<FolderType("amnu")> const folder2("apple menu items folder", "apple menu items folders");
SpecialFolderDecl<FolderType("ctrl")> const folder3("control panels folder", "control panels folders");
SpecialFolderDecl<FolderType("desk")> const folder4("desktop folder", "desktop folders");
SpecialFolderDecl<FolderType("extn")> const folder5("extensions folder", "extensions folders");
SpecialFolderDecl<FolderType("font")> const folder6("fonts folder", "fonts folders");
SpecialFolderDecl<FolderType("pref")> const folder7("preferences folder", "preferences folders");
SpecialFolderDecl<FolderType("prnt")> const folder8("printmonitor documents folder", "printmonitor documents folders");
SpecialFolderDecl<FolderType("strt")> const folder9("startup items folder", "startup items folders");
SpecialFolderDecl<FolderType("shdf")> const folder10("shutdown items folder", "shutdown items folders");
SpecialFolderDecl<FolderType("temp")> const folder11("temporary items folder", "temporary items folders");
SpecialFolderDecl<FolderType("strD")> const folder12("disabled startup items folder", "disabled startup items folders");
SpecialFolderDecl<FolderType("extD")> const folder13("disabled extensions folder", "disabled extensions folders");
SpecialFolderDecl<FolderType("apps")> const folder14("applications folder", "applications folders");
SpecialFolderDecl<FolderType("docs")> const folder15("documents folder", "documents folders");
SpecialFolderDecl<FolderType("flnt")> const folder16("chewable items folder", "chewable items folders");
SpecialFolderDecl<FolderType("asup")> const folder17("application support folder", "application support folders");
SpecialFolderDecl<FolderType("\xC4tex")> const folder18("text encodings folder", "text encodings folders");
SpecialFolderDecl<FolderType("\xC4hlp")> const folder19("help folder", "help folders");
SpecialFolderDecl<FolderType("\xC4net")> const folder20("internet plugins folder", "internet plugins folders");
SpecialFolderDecl<FolderType("\xC4mod")> const folder21("modem scripts folder", "modem scripts folders");
SpecialFolderDecl<FolderType("ppdf")> const folder22("printer descriptions folder", "printer descriptions folders");
SpecialFolderDecl<FolderType("\xC4prd")> const folder23("printer drivers folder", "printer drivers folders");
SpecialFolderDecl<FolderType("\xC4scr")> const folder24("scripting additions folder", "scripting additions folders");
SpecialFolderDecl<FolderType("\xC4lib")> const folder25("shared libraries folder", "shared libraries folders");
SpecialFolderDecl<FolderType("fvoc")> const folder26("voices folder", "voices folders");
SpecialFolderDecl<FolderType("sdev")> const folder27("control strip modules folder", "control strip modules folders");
SpecialFolderDecl<FolderType("ast\xC4")> const folder28("assistants folder", "assistants folders");
SpecialFolderDecl<FolderType("uti\xC4")> const folder29("utilities folder", "utilities folders");
SpecialFolderDecl<FolderType("aex\xC4")> const folder30("apple extras folder", "apple extras folders");
SpecialFolderDecl<FolderType("cmnu")> const folder31("contextual menu items folder", "contextual menu items folders");
SpecialFolderDecl<FolderType("mor\xC4")> const folder32("macos read me folder", "macos read me folders");
SpecialFolderDecl<FolderType("prof")> const folder33("colorsync profiles folder", "colorsync profiles folders");
SpecialFolderDecl<FolderType("thme")> const folder34("themes folder", "themes folders");
SpecialFolderDecl<FolderType("favs")> const folder35("favorites folder", "favorites folders");
SpecialFolderDecl<FolderType("ctrD")> const folder36("disabled control panels folder", "disabled control panels folders");
SpecialFolderDecl<FolderType("macD")> const folder37("disabled system extensions folder", "disabled system extensions folders");
SpecialFolderDecl<FolderType("shdD")> const folder38("disabled shutdown items folder", "disabled shutdown items folders");
SpecialFolderDecl<FolderType("walk")> const folder39("location manager modules folder", "location manager modules folders");
SpecialFolderDecl<FolderType("trip")> const folder40("location manager preferences folder", "location manager preferences folders");
SpecialFolderDecl<FolderType("fall")> const folder41("locations folder", "locations folders");
SpecialFolderDecl<FolderType("sdsk")> const folder42("classic folder", "classic folders");
SpecialFolderDecl<FolderType("dtop")> const folder43("domain top folder", "domain top folders");
SpecialFolderDecl<FolderType("dlib")> const folder44("domain library folder", "domain library folders");
SpecialFolderDecl<FolderType("sync")> const folder45("color sync folder", "color sync folders");
SpecialFolderDecl<FolderType("impr")> const folder46("printers folder", "printers folders");
SpecialFolderDecl<FolderType("spch")> const folder47("speech folder", "speech folders");
SpecialFolderDecl<FolderType("carb")> const folder48("carbon folder", "carbon folders");
SpecialFolderDecl<FolderType("info")> const folder49("documentation folder", "documentation folders");
SpecialFolderDecl<FolderType("ddoc")> const folder50("developer docs folder", "developer docs folders");
SpecialFolderDecl<FolderType("devh")> const folder51("developer help folder", "developer help folders");
SpecialFolderDecl<FolderType("issd")> const folder52("iss download folder", "iss download folders");
SpecialFolderDecl<FolderType("utmp")> const folder53("user temp folder", "user temp folders");
SpecialFolderDecl<FolderType("cach")> const folder54("cache folder", "cache folders");
SpecialFolderDecl<FolderType("fram")> const folder55("framework folder", "framework folders");
SpecialFolderDecl<FolderType("pfrm")> const folder56("private framework folder", "private framework folders");
SpecialFolderDecl<FolderType("devf")> const folder57("developer folder", "developer folders");
SpecialFolderDecl<FolderType("ssnd")> const folder58("sound folder", "sound folders");
SpecialFolderDecl<FolderType("cmpd")> const folder59("component folder", "component folders");
SpecialFolderDecl<FolderType("wcmp")> const folder60("quicktime folder", "quicktime folders");
SpecialFolderDecl<FolderType("csrv")> const folder61("core services folder", "core services folders");
SpecialFolderDecl<FolderType("adio")> const folder62("audio folder", "audio folders");
SpecialFolderDecl<FolderType("kext")> const folder63("kernel extensions folder", "kernel extensions folders");
SpecialFolderDecl<FolderType("usrs")> const folder64("users folder", "users folders");
SpecialFolderDecl<FolderType("cusr")> const folder65("current user folder", "current user folders");
SpecialFolderDecl<FolderType("sdat")> const folder66("shared folder", "shared folders");
SpecialFolderDecl<FolderType("vsfd")> const folder67("volume settings folder", "volume settings folders");
SpecialFolderDecl<FolderType("\xC4loc")> const folder68("locales folder", "locales folders");
SpecialFolderDecl<FolderType("rcpt")> const folder69("receipts folder", "receipts folders");

}  // namespace
