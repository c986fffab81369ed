/*
 * Gives the inspector language its log stores, searches over them and the properties of the
 * entries found. A store name is checked and turned into an iterator wrapper, which the store
 * value carries. A search parses its filter text, sets that wrapper up and then pulls one entry at
 * a time from it, so the position of a search lives in the store's wrapper. Failures reported as
 * OsLogStoreException become NoSuchObject along this path. The constants at the end tie the
 * functions to their singular and plural phrases.
 */
#include "Inspectors/Mac/Log/Inspectors/LogInspectors.h"

#include "Core/Time.h"
#include "Inspectors/Mac/FileSystem/HFSPaths.h"
#include "Inspectors/Mac/Log/LogFilter.h"
#include "Inspectors/Mac/Log/LogStore.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

char const* os_log_store::TypeName() { return "os log store"; }
char const* OsLogEntryLog::TypeName() { return "os log entry log"; }

// An unlisted number, such as 0 or 3, reads as "Default", so an unfamiliar level still gives text
// instead of failing. The result is a string literal, which callers must not free.
char const* entryLogLevelToString(std::int64_t level) {
  switch (static_cast<std::int32_t>(level)) {
    case 1: return "Debug";
    case 2: return "Info";
    case 4: return "Error";
    case 5: return "Fault";
    default: return "Default";
  }
}

os_log_store OsLogStoreOfWorld(std::string const& name) {
  try {
    // Nothing is returned to test here: a name is refused only by an exception, and then no
    // wrapper is made for it.
    validateOsLogArchive(name);
    auto wrapper = std::make_shared<OsLogStoreIteratorWrapper>(name);
    wrapper->initialize();
    // The callback is the hook into a long retrieval; the budget is kept by the tool's time limit.
    wrapper->setCallback([] {});
    // An interrupted evaluation ends a search that waits on the log, and the tool with it.
    wrapper->setCheckpoint([] {
      // The flag is tested first, so neither call is made where no interruption is possible.
      // AskInterrupter runs only when TakeQuietCheck returns false.
      if (zln_detail::interruptionPossible && !zln_detail::TakeQuietCheck()) zln_detail::AskInterrupter();
    });
    // Neither hook captures the wrapper, so the wrapper does not keep itself alive through them.
    return os_log_store(std::move(wrapper));
  } catch (OsLogStoreException const&) {
    // Only the log store's own exception type is translated; anything else thrown above reaches
    // the caller unchanged.
    throw NoSuchObject();
  }
}

namespace {

os_log_store os_log_store_of(inspector_string const& name) {
  return OsLogStoreOfWorld(std::string(name.Bytes().AsStringView()));
}
// Takes the same path as a named store, so it gives what the name "Local" gives and fails in the
// same way.
os_log_store local_os_log_store() { return OsLogStoreOfWorld("Local"); }

// Holds no data of its own: whatever must last from one entry to the next is kept in the store's
// wrapper.
class EntryLogIterator {
 public:
  OsLogEntryLog FirstByPredicateSinceBoot(inspector_string const& filter, Of, os_log_store const& store) {
    return First(filter, FilterFormat::SinceBoot, store);
  }
  OsLogEntryLog FirstByPredicateSinceDays(inspector_string const& filter, Of, os_log_store const& store) {
    return First(filter, FilterFormat::SinceDays, store);
  }
  // The filter is ignored because the First call has already handed it to the wrapper. Next
  // therefore needs an earlier First on the same store.
  OsLogEntryLog Next(inspector_string const&, Of, os_log_store const& store) { return Take(store); }

 private:
  static OsLogEntryLog First(inspector_string const& filter, FilterFormat format, os_log_store const& store) {
    LogSearch search;
    long long seconds = 0;
    try {
      // Parsing comes before any set-up call, so a filter that is refused leaves the wrapper
      // untouched.
      if (!ParseLogFilter(filter.Bytes().AsStringView(), format, search, seconds)) throw NoSuchObject();
      // Only the days form passes seconds on; the boot form needs nothing beyond the parsed
      // search.
      if (format == FilterFormat::SinceBoot) store.Wrapper().setupWithTimeIntervalSinceBoot(search);
      else store.Wrapper().setupWithTimeIntervalSinceDays(search, seconds);
    } catch (OsLogStoreException const&) {
      throw NoSuchObject();
    }
    // Set-up delivers no entry, so the first one is fetched exactly as the later ones are.
    return Take(store);
  }
  static OsLogEntryLog Take(os_log_store const& store) {
    try {
      // The entry is held as a shared pointer to const, so the property functions can read the
      // record but not alter it.
      return OsLogEntryLog(std::shared_ptr<EntryLog const>(store.Wrapper().nextLog()));
    } catch (OsLogStoreException const&) {
      throw NoSuchObject();
    }
  }
};

// The journal keeps any bytes a program logged (its byte arrays); those that are not UTF-8 read
// as "?" rather than fail the field, and with it every plural query over the entries.
inspector_string Text(std::string const& text) {
  std::string const valid = WithInvalidUTF8Replaced(text);
  return string_of(reinterpret_cast<unsigned char const*>(valid.data()), unsigned(valid.size()));
}

// The date is taken as a CFAbsoluteTime, which counts seconds from the start of 2001 GMT. Reading
// it as a count from 1970 would be wrong by 978307200 seconds.
moment time_generated_of(OsLogEntryLog const& entry) { return AsMoment(CFAbsoluteTimeToInstant(entry.Record().date)); }
integer activity_identifier_of(OsLogEntryLog const& entry) {
  return integer(static_cast<std::int64_t>(entry.Record().activityIdentifier));
}
inspector_string process_name_of(OsLogEntryLog const& entry) { return Text(entry.Record().process); }
integer process_identifier_of(OsLogEntryLog const& entry) { return integer(entry.Record().processIdentifier); }
inspector_string sender_of(OsLogEntryLog const& entry) { return Text(entry.Record().sender); }
integer thread_identifier_of(OsLogEntryLog const& entry) {
  return integer(static_cast<std::int64_t>(entry.Record().threadIdentifier));
}
inspector_string subsystem_of(OsLogEntryLog const& entry) { return Text(entry.Record().subsystem); }
inspector_string category_of(OsLogEntryLog const& entry) { return Text(entry.Record().category); }
inspector_string composed_message_of(OsLogEntryLog const& entry) { return Text(entry.Record().composedMessage); }
// Gives the word, not the number: a record with level 4 reads as "Error". The words are plain
// ASCII literals, so they need no repair through Text.
inspector_string log_level_of(OsLogEntryLog const& entry) {
  return inspector_string(UTF8Ref(entryLogLevelToString(entry.Record().level)));
}

using Searches = IteratedPropertyByIndexOfObject<EntryLogIterator, OsLogEntryLog, inspector_string, os_log_store>;

// Nothing refers to these constants by name; their constructors do the work, so one that looks
// unused must not be removed.
Type<os_log_store, NotFingerprintable> const storeType;
Type<OsLogEntryLog, NotFingerprintable> const entryType;
NamedGlobalProperty<os_log_store> const storeByName("os log store", "os log stores", os_log_store_of,
                                                    DependsOnlyOnParameters);
GlobalProperty<os_log_store> const localStore("local os log store", "local os log stores", local_os_log_store,
                                              DependsOnlyOnParameters);
// Both searches share Next and differ only in the First function, which picks the filter format.
Searches const sinceBoot("search since boot", "searches since boot", &EntryLogIterator::FirstByPredicateSinceBoot,
                         &EntryLogIterator::Next, nullptr);
Searches const sinceDays("search since days", "searches since days", &EntryLogIterator::FirstByPredicateSinceDays,
                         &EntryLogIterator::Next, nullptr);
Property<OsLogEntryLog, moment> const timeGenerated("time generated", "times generated", time_generated_of, nullptr);
Property<OsLogEntryLog, integer> const activityId("activity identifier", "activity identifiers",
                                                  activity_identifier_of, nullptr);
Property<OsLogEntryLog, inspector_string> const processName("process name", "process names", process_name_of, nullptr);
Property<OsLogEntryLog, integer> const processId("process identifier", "process identifiers", process_identifier_of,
                                                 nullptr);
Property<OsLogEntryLog, inspector_string> const sender("sender", "senders", sender_of, nullptr);
Property<OsLogEntryLog, integer> const threadId("thread identifier", "thread identifiers", thread_identifier_of, nullptr);
Property<OsLogEntryLog, inspector_string> const subsystem("subsystem", "subsystems", subsystem_of, nullptr);
Property<OsLogEntryLog, inspector_string> const category("category", "categories", category_of, nullptr);
Property<OsLogEntryLog, inspector_string> const composedMessage("composed message", "composed messages",
                                                                composed_message_of, nullptr);
Property<OsLogEntryLog, inspector_string> const logLevel("log level", "log levels", log_level_of, nullptr);

}  // namespace
