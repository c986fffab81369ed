/*
 * Answers questions about the processor from three sources: the CPUID registers for family, model,
 * stepping and feature masks, the first cpuinfo entry for vendor, brand and the counts within a
 * package, and the kernel's processor lists and frequency file for machine-wide counts and speed.
 * The processor and package values carry no data, so a getter reads its source at each call, and
 * "processor 2" answers just as "processor 1" does. Iteration and numbering only check how many
 * processors are present. A missing reading ends as NoSuchObject, not as a zero or an empty text.
 */
#include "Inspectors/Mac/System/ProcessorInspectors.h"

#include <cstdint>
#include <optional>

#include "Inspectors/Mac/System/Readers/CpuidSource.h"
#include "Inspectors/Mac/System/Readers/KernelFacts.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FrequencyInspectors.h"

char const* InspectorProcessor::TypeName() { return "processor"; }
char const* cpupackage::TypeName() { return "cpupackage"; }

// Marks go first, since "Intel(R) Core" matches the "Intel " prefix only once "(R)" is gone.
// "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz" becomes "Intel Core i7-9750H CPU @ 2.60GHz", then
// loses the prefix, then everything from " CPU" on. A brand with neither maker's prefix only has
// its marks replaced.
std::string FamilyNameOfBrand(std::string_view brand) {
  std::string text(brand);
  for (std::string_view const marker : {"(R)", "(TM)", "(r)", "(tm)"}) {
    // Each replacement shortens the text by at least two characters, so searching again from the
    // start comes to an end.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
      std::size_t const after = at + marker.size();
      bool const blankFollows = after < text.size() && text[after] == ' ';
      // A blank is put in only where none follows: "Core(TM)i7" gives "Core i7", and "Core(TM) i7"
      // does not end up with two blanks.
      text.replace(at, marker.size(), blankFollows ? "" : " ");
    }
  }
  constexpr std::string_view kIntel = "Intel ";
  if (text.compare(0, kIntel.size(), kIntel) == 0) {
    text.erase(0, kIntel.size());
    // The cut is made at the first " CPU" and takes the clock rate behind it along.
    std::size_t const cpu = text.find(" CPU");
    if (cpu != std::string::npos) text.erase(cpu);
  }
  constexpr std::string_view kAmd = "AMD ";
  if (text.compare(0, kAmd.size(), kAmd) == 0) {
    // "AMD Foo 8-Core Processor" gives "Foo 8-Core"; only the text from " Processor" on is
    // dropped, so the core count stays.
    text.erase(0, kAmd.size());
    std::size_t const processor = text.find(" Processor");
    if (processor != std::string::npos) text.erase(processor);
  }
  return text;
}

namespace {

using namespace MacintoshPlatform;

// A brand text longer than this is taken for damage and counts as none.
constexpr std::size_t kLongestBrand = 2048;

// Unwraps a kernel reading or ends the query, so the arithmetic and comparisons of the getters
// work on real numbers only.
std::int64_t Known(std::optional<std::int64_t> const& value) {
  if (!value) throw NoSuchObject();
  return *value;
}

inspector_string ProcessorTextOf(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

// The brand text, when it is there, not empty and not too long.
std::optional<std::string> Brand() {
  std::optional<std::string> brand = ReadCpuInfo().brand;
  if (!brand || brand->empty() || brand->size() > kLongestBrand) return std::nullopt;
  return brand;
}

// A refused leaf becomes NoSuchObject. Where the processor has no CPUID instruction the built-in
// source refuses every leaf, so all properties that come from registers are then absent.
CpuidRegisters Leaf(std::uint32_t leaf) {
  CpuidRegisters registers;
  if (!TheCpuidSource().Read(leaf, registers)) throw NoSuchObject();
  return registers;
}

// Takes count bits starting at bit low. Count must stay below 32, because shifting a 32-bit word
// by its full width is undefined.
std::uint32_t Bits(std::uint32_t word, unsigned low, unsigned count) { return (word >> low) & ((1u << count) - 1); }

// These four take leaf 1's eax. For 0x000906EA the base family is 6, the extended family 0, the
// base model 14 and the extended model 9; the lowest four bits, 10, are the stepping.
std::uint32_t BaseFamily(std::uint32_t eax) { return Bits(eax, 8, 4); }
std::uint32_t ExtendedFamily(std::uint32_t eax) { return Bits(eax, 20, 8); }
std::uint32_t BaseModel(std::uint32_t eax) { return Bits(eax, 4, 4); }
std::uint32_t ExtendedModel(std::uint32_t eax) { return Bits(eax, 16, 4); }

// The feature words of a leaf as one 64-bit mask, ecx above edx.
integer FeatureMask(std::uint32_t leaf) {
  CpuidRegisters const registers = Leaf(leaf);
  // Ecx is widened before the shift, as a 32-bit word cannot be shifted by 32.
  std::uint64_t const mask = std::uint64_t{registers.ecx} << 32 | registers.edx;
  // The integer is signed, so a mask with the top bit of ecx set reads as a negative number; the
  // bits are unchanged.
  return integer(static_cast<std::int64_t>(mask));
}

InspectorProcessor main_processor_of() { return InspectorProcessor(); }

// Counts the present processors from the first value on.
class ProcessorIterator {
 public:
  InspectorProcessor First() {
    // The count is read once per iteration, so processors added or removed midway do not change
    // where it ends.
    m_count = static_cast<std::uint64_t>(Known(PresentProcessors()));
    m_index = 0;
    return Next();
  }
  InspectorProcessor Next() {
    // The test follows the increment but uses the old index: with 4 present, indexes 0 to 3 give a
    // value and the fifth call throws. A count of 0 throws at once, because First goes through
    // here too.
    std::uint64_t const i = m_index++;
    if (i >= m_count) throw NoSuchObject();
    return InspectorProcessor();
  }

 private:
  std::uint64_t m_count = 0;
  std::uint64_t m_index = 0;
};

InspectorProcessor processor_of(unsigned long long index) {
  // Numbers start at 1: with 4 processors present, 1 to 4 are accepted. Zero is refused before the
  // kernel is asked.
  if (index == 0 || index > static_cast<std::uint64_t>(Known(PresentProcessors()))) throw NoSuchObject();
  return InspectorProcessor();
}

inspector_string vendor_name_of_processor(InspectorProcessor const&) {
  std::optional<std::string> const vendor = ReadCpuInfo().vendor;
  // The vendor text is held to the same limits as the brand.
  if (!vendor || vendor->empty() || vendor->size() > kLongestBrand) throw NoSuchObject();
  return ProcessorTextOf(*vendor);
}

inspector_string brand_string_of_processor(InspectorProcessor const&) {
  std::optional<std::string> const brand = Brand();
  if (!brand) throw NoSuchObject();
  return ProcessorTextOf(*brand);
}

inspector_string family_name_of_processor(InspectorProcessor const&) {
  std::optional<std::string> const brand = Brand();
  if (!brand) throw NoSuchObject();
  return ProcessorTextOf(FamilyNameOfBrand(*brand));
}

// This system publishes no processor type code.
inspector_string type_name_of_processor(InspectorProcessor const&) { throw NoSuchObject(); }

// The family and model as the processor manuals define the ones to display: the extended
// family counts only under base family 15, the extended model only under families 6 and 15.
integer family_of_processor(InspectorProcessor const&) {
  std::uint32_t const eax = Leaf(1).eax;
  std::uint32_t const family = BaseFamily(eax);
  // Base family 15 with extended family 8 gives 23; base family 6 stays 6 whatever the extended
  // field holds.
  return integer(static_cast<std::int64_t>(family == 15 ? family + ExtendedFamily(eax) : family));
}

// The bare field, without regard to the base family, unlike the family above. The extended model
// below is given in the same way.
integer extfamily_of_processor(InspectorProcessor const&) {
  return integer(static_cast<std::int64_t>(ExtendedFamily(Leaf(1).eax)));
}

integer model_of_processor(InspectorProcessor const&) {
  std::uint32_t const eax = Leaf(1).eax;
  std::uint32_t const family = BaseFamily(eax);
  std::uint32_t const model = BaseModel(eax);
  // The extended model forms the upper four bits: for 0x000906EA, 9 shifted left by 4 and joined
  // with 14 gives 158. Under other families only the base model counts.
  return integer(
      static_cast<std::int64_t>(family == 6 || family == 15 ? ExtendedModel(eax) << 4 | model : model));
}

integer extmodel_of_processor(InspectorProcessor const&) {
  return integer(static_cast<std::int64_t>(ExtendedModel(Leaf(1).eax)));
}

integer stepping_of_processor(InspectorProcessor const&) {
  return integer(static_cast<std::int64_t>(Bits(Leaf(1).eax, 0, 4)));
}

integer feature_of_processor(InspectorProcessor const&) { return FeatureMask(1); }
integer extfeature_of_processor(InspectorProcessor const&) { return FeatureMask(0x80000001u); }

integer brandid_of_processor(InspectorProcessor const&) {
  return integer(static_cast<std::int64_t>(Bits(Leaf(1).ebx, 0, 8)));
}

// The highest frequency the kernel states for processor 0, not the rate it runs at now.
hertz speed_of_processor(InspectorProcessor const&) { return hertz(Known(MaximumFrequency())); }

cpupackage CPUPackage_of_world() { return cpupackage(); }

integer CountOfPackages(cpupackage const&) {
  // Siblings are the threads of one package, so 32 present processors with 16 siblings make 2
  // packages. The first cpuinfo entry speaks for all packages, which takes them to be alike.
  return integer(Known(PresentProcessors())) / integer(Known(ReadCpuInfo().siblings));
}

integer CoresOfPackages(cpupackage const&) { return integer(Known(ReadCpuInfo().cores)); }
integer ThreadsOfPackages(cpupackage const&) { return integer(Known(ReadCpuInfo().siblings)); }

// More than one thread per core shows as a difference between the counts: 8 processors on 4 cores
// gives true, 4 on 4 gives false. An unknown count throws and is not read as false.
boolean SMTCapablePackages(cpupackage const&) { return Known(PresentProcessors()) != Known(PresentCores()); }
// The same idea over the online processors only, so a machine whose second threads are offline can
// be capable and yet not enabled.
boolean SMTEnabledPackages(cpupackage const&) { return Known(OnlineProcessors()) > Known(OnlineCores()); }

Type<InspectorProcessor, NotFingerprintable> const processorType;
Type<cpupackage, NotFingerprintable> const cpupackageType;

GlobalProperty<InspectorProcessor> const mainProcessor("main processor", "main processors", main_processor_of,
                                                       DependsOnlyOnParameters);
IteratedPropertyOfWorld<ProcessorIterator, InspectorProcessor> const processors(
    "processor", "processors", &ProcessorIterator::First, &ProcessorIterator::Next, nullptr);
NumberedGlobalProperty<InspectorProcessor> const processorByNumber("processor", "processors", processor_of,
                                                                   DependsOnlyOnParameters);
Property<InspectorProcessor, inspector_string> const vendorName("vendor name", "vendor names",
                                                                vendor_name_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, inspector_string> const brandString("brand string", "brand strings",
                                                                 brand_string_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, inspector_string> const familyName("family name", "family names",
                                                                family_name_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, inspector_string> const typeName("type", "types", type_name_of_processor,
                                                              DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const family("family", "families", family_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const extendedFamily("extended family", "extended families",
                                                           extfamily_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const model("model", "models", model_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const extendedModel("extended model", "extended models", extmodel_of_processor,
                                                          DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const stepping("stepping", "steppings", stepping_of_processor,
                                                     DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const featureMask("feature mask", "feature masks", feature_of_processor,
                                                        DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const extendedFeatureMask("extended feature mask", "extended feature masks",
                                                                extfeature_of_processor, DependsOnlyOnParameters);
Property<InspectorProcessor, integer> const brandId("brand id", "brand ids", brandid_of_processor, nullptr);
Property<InspectorProcessor, hertz> const speed("speed", "speeds", speed_of_processor, nullptr);

GlobalProperty<cpupackage> const cpupackageOfWorld("cpupackage", "cpupackages", CPUPackage_of_world, nullptr);
// The count is of packages in the machine, while "core" and "thread" below are figures for one
// package.
Property<cpupackage, integer> const packageCount("count", "counts", CountOfPackages, nullptr);
Property<cpupackage, integer> const packageCores("core", "cores", CoresOfPackages, nullptr);
Property<cpupackage, integer> const packageThreads("thread", "threads", ThreadsOfPackages, nullptr);
Property<cpupackage, boolean> const smtCapable("smt capable", "smt capables", SMTCapablePackages, nullptr);
Property<cpupackage, boolean> const smtEnabled("smt enabled", "smt enableds", SMTEnabledPackages, nullptr);

}  // namespace
