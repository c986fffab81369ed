#pragma once
// The phrases, casts and relations of "version" and "stage".

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"

template <typename R>
class InspectorResult;

namespace MacintoshPlatform {

integer major_rev_of(inspector_version const& version);
integer minor_rev_of(inspector_version const& version);
integer patch_rev_of(inspector_version const& version);
integer bug_rev_of(inspector_version const& version);
integer build_rev_of(inspector_version const& version);
stage stage_of(inspector_version const& version);
inspector_version pad_of(inspector_version const& version);
inspector_version version_of(inspector_string const& text);
// The operating system's product version; no value when it cannot be read.
bool sys_version_of(InspectorResult<inspector_version> result);
// The stage a letter names ("a", "b", "d", "f"; the empty string is the final stage); any other
// text gives stage 0.
stage stage_of(inspector_string const& name);

inspector_version VersionAsVersion(inspector_version const& version);
inspector_string AsString(stage const& value);

}  // namespace MacintoshPlatform
