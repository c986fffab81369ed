#include "Inspectors/Portable/Versions/VersionInspectors.h"

#include <optional>
#include <string>

#include "Files/OSVersionInfo.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Versions/VersionText.h"

namespace MacintoshPlatform {

integer major_rev_of(inspector_version const& version) { return integer_of(version.Major()); }
integer minor_rev_of(inspector_version const& version) { return integer_of(version.Minor()); }
integer patch_rev_of(inspector_version const& version) { return integer_of(version.Patch()); }
integer bug_rev_of(inspector_version const& version) { return integer_of(version.Patch()); }
integer build_rev_of(inspector_version const& version) { return integer_of(version.Build()); }

stage stage_of(inspector_version const& version) { return stage(version.Stage()); }

inspector_version pad_of(inspector_version const& version) { return version.Padded(); }

inspector_version version_of(inspector_string const& text) { return AsVersion(text); }

bool sys_version_of(InspectorResult<inspector_version> result) {
  std::optional<std::string> const text = OSVersionInfo::ProductVersion();
  if (!text) return false;
  result.Construct(
      TextToVersion(ConstData(reinterpret_cast<unsigned char const*>(text->data()), text->size())));
  return true;
}

stage stage_of(inspector_string const& name) {
  ConstData const bytes = name.Bytes();
  if (bytes.empty()) return stage(FinalStage);
  if (bytes.size() != 1) return stage(NoStage);
  switch (bytes.begin()[0]) {
    case 'a':
      return stage(AlphaStage);
    case 'b':
      return stage(BetaStage);
    case 'd':
      return stage(DevelopmentStage);
    case 'f':
      return stage(FinalStage);
    default:
      return stage(NoStage);
  }
}

inspector_version VersionAsVersion(inspector_version const& version) { return version; }

inspector_string AsString(stage const& value) {
  ConstData const letter = StageLetter(value.Code());
  return inspector_string(UStringRef<UTF8>(letter.begin(), letter.end()));
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<inspector_version, Fingerprintable> const versionType;
Type<stage, NotFingerprintable> const stageType;
ComparableInspectorRegistration<inspector_version> const versionComparable(DependsOnlyOnParameters);

Property<inspector_version, integer> const majorRevision("major revision", "major revisions", major_rev_of,
                                                         DependsOnlyOnParameters);
Property<inspector_version, integer> const minorRevision("minor revision", "minor revisions", minor_rev_of,
                                                         DependsOnlyOnParameters);
Property<inspector_version, integer> const patchRevision("patch revision", "patch revisions", patch_rev_of,
                                                         DependsOnlyOnParameters);
Property<inspector_version, integer> const bugRevision("bug revision", "bug revisions", bug_rev_of,
                                                       DependsOnlyOnParameters);
Property<inspector_version, integer> const buildRevision("build revision", "build revisions", build_rev_of,
                                                         DependsOnlyOnParameters);
Property<inspector_version, stage> const stageOfVersion("stage", "stages", stage_of, DependsOnlyOnParameters);
Property<inspector_version, inspector_version> const padOfVersion("pad", "pads", pad_of,
                                                                  DependsOnlyOnParameters);
NamedGlobalProperty<inspector_version> const versionOfText("version", "versions", version_of,
                                                           DependsOnlyOnParameters);
// Reads the machine: never reused on a fingerprint match.
GlobalProperty<inspector_version> const systemVersion("system version", "system versions", sys_version_of,
                                                      nullptr);
// The "stage" type has no fingerprint, and neither the stage named by a string nor the equality
// of stages carries a dependency: results built on them are never reused on a fingerprint match.
NamedGlobalProperty<stage> const stageOfText("stage", "stages", stage_of, nullptr);

Cast<inspector_version, inspector_string> const versionAsString("string", AsString, DependsOnlyOnParameters);
Cast<inspector_string, inspector_version> const stringAsVersion("version", AsVersion,
                                                                DependsOnlyOnParameters);
Cast<inspector_version, inspector_version> const versionAsVersion("version", VersionAsVersion,
                                                                  DependsOnlyOnParameters);
Cast<stage, inspector_string> const stageAsString("string", AsString, DependsOnlyOnParameters);

RelationEqual<inspector_version, inspector_string> const versionEqualString(DependsOnlyOnParameters);
RelationLess<inspector_version, inspector_string> const versionLessString(DependsOnlyOnParameters);
RelationLessOrEqual<inspector_version, inspector_string> const versionLessOrEqualString(
    DependsOnlyOnParameters);
RelationEqual<inspector_string, inspector_version> const stringEqualVersion(DependsOnlyOnParameters);
RelationLess<inspector_string, inspector_version> const stringLessVersion(DependsOnlyOnParameters);
RelationLessOrEqual<inspector_string, inspector_version> const stringLessOrEqualVersion(
    DependsOnlyOnParameters);
RelationEqual<stage, stage> const stageEqual(nullptr);

}  // namespace

}  // namespace MacintoshPlatform
