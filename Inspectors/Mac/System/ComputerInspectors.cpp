#include "Inspectors/Mac/System/ComputerInspectors.h"

#include <unistd.h>

#include <string_view>

#include "Core/Ascii/TokenTable.h"
#include "Files/OSVersionInfo.h"
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* Computer::TypeName() { return "computer"; }
char const* country::TypeName() { return "country"; }

namespace {

// The region-code constants by name, sorted bytewise.
constexpr TokenTableAssociation<std::uint32_t> kCountries[] = {
    {"verAfrikaans", 102},
    {"verArabic", 16},
    {"verArmenian", 84},
    {"verAustralia", 15},
    {"verAustria", 92},
    {"verBelgiumLuxPoint", 27},
    {"verBengali", 60},
    {"verBhutan", 83},
    {"verBrazil", 71},
    {"verBreton", 77},
    {"verBritain", 2},
    {"verBulgaria", 72},
    {"verByeloRussian", 61},
    {"verCanadaComma", 28},
    {"verCanadaPoint", 29},
    {"verCatalonia", 73},
    {"verChina", 52},
    {"verCroatia", 68},
    {"verCyprus", 23},
    {"verCzech", 56},
    {"verDenmark", 9},
    {"verEngCanada", 82},
    {"verEsperanto", 103},
    {"verEstonia", 44},
    {"verFarEastGeneric", 58},
    {"verFaroeIsl", 47},
    {"verFinland", 17},
    {"verFlemish", 6},
    {"verFrBelgium", 98},
    {"verFrCanada", 11},
    {"verFrSwiss", 18},
    {"verFrance", 1},
    {"verFrenchUniversal", 91},
    {"verGeorgian", 85},
    {"verGermany", 3},
    {"verGrSwiss", 19},
    {"verGreece", 20},
    {"verGreeceAlt", 40},
    {"verGreecePoly", 64},
    {"verGujarati", 94},
    {"verHungary", 43},
    {"verIceland", 21},
    {"verIndiaHindi", 33},
    {"verIndiaUrdu", 96},
    {"verInternational", 37},
    {"verIran", 48},
    {"verIreland", 50},
    {"verIrishGaelicScript", 81},
    {"verIsrael", 13},
    {"verItalianSwiss", 36},
    {"verItaly", 4},
    {"verJapan", 14},
    {"verKorea", 51},
    {"verLatvia", 45},
    {"verLithuania", 41},
    {"verMacedonian", 67},
    {"verMagyar", 59},
    {"verMalta", 22},
    {"verManxGaelic", 76},
    {"verMarathi", 104},
    {"verMultilingual", 74},
    {"verNepal", 106},
    {"verNetherlands", 5},
    {"verNetherlandsComma", 26},
    {"verNorway", 12},
    {"verNunavut", 78},
    {"verNynorsk", 101},
    {"verPakistanUrdu", 34},
    {"verPoland", 42},
    {"verPortugal", 10},
    {"verPunjabi", 95},
    {"verRomania", 39},
    {"verRussia", 49},
    {"verSami", 46},
    {"verScottishGaelic", 75},
    {"verScriptGeneric", 55},
    {"verSerbian", 65},
    {"verSingapore", 100},
    {"verSlovak", 57},
    {"verSlovenian", 66},
    {"verSpLatinAmerica", 86},
    {"verSpain", 8},
    {"verSweden", 7},
    {"verTaiwan", 53},
    {"verThailand", 54},
    {"verTibetan", 105},
    {"verTonga", 88},
    {"verTurkey", 24},
    {"verTurkishModified", 35},
    {"verUS", 0},
    {"verUkraine", 62},
    {"verUzbek", 99},
    {"verVietnam", 97},
    {"verWelsh", 79},
    {"verYugoCroatian", 25},
    {"vervariantDenmark", 32},
    {"vervariantNorway", 31},
    {"vervariantPortugal", 30},
};

constexpr TokenTable<std::uint32_t> kCountryTable(kCountries);

// machine-info holds a few assignments; anything near this is not what the system wrote.
constexpr MacintoshPlatform::TextBudget kMachineInfoBudget{64 * 1024, 4096};

std::optional<std::string> PrettyHostName() {
  std::string text;
  bool const read = MacintoshPlatform::ReadSystemLines("/etc/machine-info", kMachineInfoBudget,
                                                       [&](std::string_view line) {
                                                         text.append(line);
                                                         text += '\n';
                                                         return true;
                                                       });
  if (!read) return std::nullopt;
  return OSVersionInfo::ValueOf(text, "PRETTY_HOSTNAME");
}

}  // namespace

std::optional<std::string> HostName() {
  char buffer[1024] = {};
  if (::gethostname(buffer, 1023) == -1) return std::nullopt;
  return std::string(buffer);
}

std::optional<std::string> ComputerName() {
  if (std::optional<std::string> pretty = PrettyHostName()) return pretty;
  std::optional<std::string> configured = MacintoshPlatform::ReadSystemAttribute("/etc/hostname");
  if (configured && !configured->empty()) return configured;
  return HostName();
}

std::optional<std::uint32_t> CountryCode(std::string_view name) {
  std::uint32_t const* code =
      kCountryTable.LookFor(ConstData(reinterpret_cast<unsigned char const*>(name.data()), name.size()));
  if (code == nullptr) return std::nullopt;
  return *code;
}

void FingerprintComputerName(Fingerprinter& fingerprinter) {
  std::optional<std::string> const name = ComputerName();
  std::string_view const bytes = name ? std::string_view(*name) : std::string_view();
  Fingerprint_Byte_Range(fingerprinter, bytes.data(), bytes.data() + bytes.size());
}

std::size_t CountryCount() { return kCountryTable.Size(); }
std::uint32_t CountryCodeAt(std::size_t row) { return kCountryTable.begin()[row].value; }

namespace {

inspector_string ComputerTextOf(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

GlobalDependencyDefinition const computerNameDependency("StableComputerNameProperties", FingerprintComputerName);

void DependsOnComputerName(Fingerprinter& fingerprinter) {
  Fingerprint_Global(fingerprinter, computerNameDependency.Block());
}

inspector_string computer_name() {
  std::optional<std::string> const name = ComputerName();
  if (!name) throw NoSuchObject();
  return ComputerTextOf(*name);
}

Computer computer() { return Computer(); }
inspector_string name_of_computer(Computer const&) { return computer_name(); }

// Unchanged bytes: the kernel's name is no text a person typed.
inspector_string hostname() {
  std::optional<std::string> const name = HostName();
  if (!name) throw NoSuchObject();
  auto const* begin = reinterpret_cast<unsigned char const*>(name->data());
  return inspector_string(UStringRef<UTF8>(begin, begin + name->size()));
}

country country_of(inspector_string const& name) {
  ConstData const bytes = name.Bytes();
  std::optional<std::uint32_t> const code =
      CountryCode(std::string_view(reinterpret_cast<char const*>(bytes.begin()), bytes.size()));
  if (!code) throw NoSuchObject();
  return country(*code);
}

Type<Computer, NotFingerprintable> const computerType;
Type<country, NotFingerprintable> const countryType;
GlobalProperty<inspector_string> const computerName("computer name", "computer names", computer_name,
                                                   DependsOnComputerName);
GlobalProperty<Computer> const computerOfWorld("computer", "computers", computer, DependsOnlyOnParameters);
Property<Computer, inspector_string> const nameOfComputer("name", "names", name_of_computer, nullptr);
GlobalProperty<inspector_string> const hostnameOfWorld("hostname", "hostnames", hostname, nullptr);
GlobalProperty<inspector_string> const dnsName("dns name", "dns names", hostname, nullptr);
NamedGlobalProperty<country> const countryOfName("country", "countries", country_of, nullptr);
RelationEqual<country, country> const countryEqual(nullptr);

}  // namespace
