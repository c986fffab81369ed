/*
 * Answers the phrases about a file's flags, forks, lengths, type and creator from the FileItem its
 * value holds. Flags, codes and the file's own length are read in one step. The forks take two:
 * the first phrase wraps the item as a datafork or resfork, and "length" or "size" is then asked
 * of that fork.
 */
#include "Inspectors/Portable/FileSystem/FinderInspectors.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"


char const* datafork::TypeName() { return "datafork"; }
char const* resfork::TypeName() { return "resfork"; }


namespace MacintoshPlatform {
// The item's code is only wrapped here; its text form comes from the "string" cast registered for
// file_type.
file_type type_of(file const& value) {
  MacintoshPlatform::FileItem const& item = value.Item();
  return file_type(item.Type());
}
file_signature creator_of(file const& value) { return file_signature(value.Item().Creator()); }
}  // namespace MacintoshPlatform

namespace {

// Each question of the item throws FileItemError when the file could not be examined when its
// value was made: an error of the expression, never an empty answer.
boolean locked_of(file const& value) { return value.Item().IsLocked(); }
// The item records the opposite, so the answer is negated.
boolean visible_of(file const& value) { return !value.Item().IsInvisible(); }
boolean alias_of(file const& value) { return value.Item().IsAlias(); }
boolean stationery_of(file const& value) { return value.Item().IsStationery(); }
// Making the fork value asks nothing about its length; that question waits for data_length_of.
datafork datafork_of(file const& value) { return datafork(value.Item()); }
resfork resfork_of(file const& value) { return resfork(value.Item()); }
// The resource fork has a length of its own, read apart from the one that data_length_of and
// length_of share.
integer res_length_of(resfork const& fork) { return integer_of(fork.Item().ResourceLength()); }
integer data_length_of(datafork const& fork) { return integer_of(fork.Item().Length()); }
// This is the same figure as the data fork's length; nothing is added here for the resource fork.
integer length_of(file const& value) { return integer_of(value.Item().Length()); }

Type<datafork, NotFingerprintable> const dataforkType;
Type<resfork, NotFingerprintable> const resforkType;

Property<file, boolean> const locked("locked", "lockeds", locked_of, nullptr);
Property<file, boolean> const visible("visible", "visibles", visible_of, nullptr);
Property<file, boolean> const alias("alias", "aliases", alias_of, nullptr);
Property<file, boolean> const stationery("stationery", "stationeries", stationery_of, nullptr);
Property<file, datafork> const dataFork("data fork", "data forks", datafork_of, nullptr);
Property<file, resfork> const resourceFork("resource fork", "resource forks", resfork_of, nullptr);
Property<resfork, integer> const resforkLength("length", "lengths", res_length_of, nullptr);
Property<datafork, integer> const dataforkLength("length", "lengths", data_length_of, nullptr);
Property<file, integer> const fileLength("length", "lengths", length_of, nullptr);
// "size" is registered with the same functions as "length", so a change to one of them alters both
// phrases.
Property<resfork, integer> const resforkSize("size", "sizes", res_length_of, nullptr);
Property<datafork, integer> const dataforkSize("size", "sizes", data_length_of, nullptr);
Property<file, integer> const fileSize("size", "sizes", length_of, nullptr);
Property<file, file_type> const typeOfFile("type", "types", MacintoshPlatform::type_of, nullptr);
Property<file, file_signature> const creatorOfFile("creator", "creators", MacintoshPlatform::creator_of, nullptr);


}  // namespace
