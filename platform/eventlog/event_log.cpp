/*
 * Stores events as registry values named by sequence number, reads them back by sequence or time,
 * and signals changes to the log. EventLogWriter learns the stored range when it opens, then
 * numbers, encodes, stores and trims under its mutex. ReadEvents shares no lock with the writer,
 * so it passes over values that vanish while it reads. EventWatch only tells that something
 * changed; its caller then reads on from the last sequence it saw.
 */
#include "platform/eventlog/event_log.h"

#include <cstdio>
#include <cstring>

#include "platform/eventlog/system_log.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/events.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"

namespace zarvel::host {
namespace {

// Ties an entry's stored name to its Event field, so that encoding and decoding work from the same
// tables.
struct Entry {
  const char* name;
  std::string Event::*text;
};
// The text entries in their stored order; Severity and Level are numbers or
// names of their own and sit between them.
constexpr Entry kLeadingEntries[] = {
    {"Time", &Event::time}, {"Source", &Event::source}, {"Kind", &Event::kind}};
constexpr Entry kTrailingEntries[] = {
    {"Object", &Event::object}, {"User", &Event::user}, {"Text", &Event::text}};

// Colons in the text need no escape, because DecodeEvent splits at the first one and no entry name
// holds one.
void AppendEntry(std::string* bytes, const char* name, const std::string& text) {
  bytes->append(name);
  bytes->push_back(':');
  for (char c : text) bytes->push_back(c == '\0' ? ' ' : c);  // a NUL would end the entry
  bytes->push_back('\0');
}

// Without CREATE a missing log gives ERROR_FILE_NOT_FOUND, which the callers handle on its own.
// The caller closes *KEY.
DWORD OpenLogKey(const std::string& machine, bool create, HKEY* key) {
  ScopedKey root;
  DWORD error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return error;
  if (!create) return RegOpenKeyExA(root.get(), kEventsKey, 0, KEY_READ | KEY_NOTIFY, key);
  return RegCreateKeyExA(root.get(), kEventsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                         key, nullptr);
}

// The sequence of the event at value index INDEX, if that value is one.
bool SequenceAt(HKEY key, DWORD index, uint64_t* sequence) {
  // Room for 21 characters and the NUL: a name one digit too long is refused by ParseSequenceName,
  // a longer one already by the enumeration.
  char name[kSequenceDigits + 2];
  DWORD length = sizeof name;
  if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
      ERROR_SUCCESS)
    return false;
  return ParseSequenceName(name, sequence);
}

// The oldest and newest stored sequence (0, 0 when none). Values that are not
// events sort after the digits, so the newest is found from the end backwards.
DWORD StoredRange(HKEY key, uint64_t* oldest, uint64_t* newest) {
  *oldest = *newest = 0;
  DWORD count = 0;
  DWORD error = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &count, nullptr, nullptr, nullptr, nullptr);
  if (error != ERROR_SUCCESS) return error;
  DWORD first = 0;
  while (first < count && !SequenceAt(key, first, oldest)) ++first;
  if (first == count) return ERROR_SUCCESS;
  // LAST runs from count - 1 down to FIRST itself. With event 7 at index 0 and a value "Zzz" at
  // index 1, index 1 is passed over and index 0 makes 7 both oldest and newest.
  for (DWORD last = count; last-- > first;)
    if (SequenceAt(key, last, newest)) break;
  return ERROR_SUCCESS;
}

// Reads the event SEQUENCE: false when it is not stored.
bool ReadOne(HKEY key, uint64_t sequence, Event* event) {
  std::string bytes;
  DWORD type = 0;
  // A read error or another value type also counts as not stored, so callers just skip the
  // sequence.
  if (ReadWholeValue(key, SequenceName(sequence).c_str(), &type, &bytes) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return false;
  *event = Event();
  // The event was reset first because DecodeEvent sets only the entries it finds and ReadEvents
  // reuses one Event for every read.
  event->sequence = sequence;
  DecodeEvent(bytes, event);
  return true;
}

}  // namespace

const char* SeverityName(EventSeverity severity) {
  switch (severity) {
    case EventSeverity::kError: return "error";
    case EventSeverity::kWarning: return "warning";
    case EventSeverity::kNotice: return "notice";
    case EventSeverity::kInfo: break;
  }
  return "info";
}

EventSeverity SeverityFromName(const std::string& name) {
  // Goes through SeverityName so that each spelling exists once; the comparison is case-sensitive.
  for (EventSeverity s : {EventSeverity::kError, EventSeverity::kWarning, EventSeverity::kNotice})
    if (name == SeverityName(s)) return s;
  return EventSeverity::kInfo;
}

std::string SequenceName(uint64_t sequence) {
  char name[kSequenceDigits + 1];
  std::snprintf(name, sizeof name, "%020llu", static_cast<unsigned long long>(sequence));
  return name;
}

bool ParseSequenceName(const char* name, uint64_t* sequence) {
  if (std::strlen(name) != kSequenceDigits) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < kSequenceDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    uint64_t digit = static_cast<uint64_t>(name[i] - '0');
    // Twenty digits can exceed 64 bits. For twenty nines, the value after nineteen is above
    // (UINT64_MAX - 9) / 10, so the last digit is refused before it could wrap.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Zero is no sequence, because StoredRange uses it to say that the log is empty.
  if (value == 0) return false;
  *sequence = value;
  return true;
}

std::string EncodeEvent(const Event& event) {
  std::string bytes;
  for (const Entry& e : kLeadingEntries) AppendEntry(&bytes, e.name, event.*e.text);
  AppendEntry(&bytes, "Severity", SeverityName(event.severity));
  for (const Entry& e : kTrailingEntries) {
    AppendEntry(&bytes, e.name, event.*e.text);
    if (e.text == &Event::object) AppendEntry(&bytes, "Level", std::to_string(event.level));
  }
  bytes.push_back('\0');
  return bytes;
}

// Stops at the closing empty entry or at the end of the bytes, so a last entry without its NUL
// still counts. When a name is repeated, the later entry wins.
void DecodeEvent(const std::string& bytes, Event* event) {
  size_t start = 0;
  while (start < bytes.size() && bytes[start] != '\0') {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::string entry = bytes.substr(start, end - start);
    start = end + 1;
    // Without a colon the whole entry is the name and its text is empty.
    size_t colon = entry.find(':');
    std::string name = entry.substr(0, colon);
    std::string text = colon == std::string::npos ? "" : entry.substr(colon + 1);
    bool known = false;
    for (const auto* table : {&kLeadingEntries, &kTrailingEntries})
      for (const Entry& e : *table)
        if (name == e.name) {
          event->*e.text = text;
          known = true;
        }
    if (known) continue;
    if (name == "Severity") event->severity = SeverityFromName(text);
    if (name == "Level") {
      uint32_t level = 0;
      for (char c : text) {
        // Stops once two digits are taken, so the number cannot overflow: "99999999999" gives 99.
        // Any other character ends it too, keeping the digits before it.
        if (c < '0' || c > '9' || level > 9) break;
        level = level * 10 + static_cast<uint32_t>(c - '0');
      }
      event->level = level;
    }
  }
}

std::string EventTimeNow() { return UtcTimestampNow(); }

DWORD EventLogWriter::Open(const std::string& machine, const std::string& source,
                           std::unique_ptr<EventLogWriter>* writer, size_t kept) {
  HKEY key = nullptr;
  DWORD error = OpenLogKey(machine, true, &key);
  if (error != ERROR_SUCCESS) return error;
  uint64_t oldest = 0;
  uint64_t newest = 0;
  error = StoredRange(key, &oldest, &newest);
  if (error != ERROR_SUCCESS) {
    // No writer owns the key yet, so it is closed here.
    RegCloseKey(key);
    return error;
  }
  // An empty log gives newest 0 and oldest 0, so both counters start at 1. A bound of 0 is raised
  // to 1, or Append would delete the event it has just stored.
  writer->reset(new EventLogWriter(machine, source, key, newest + 1, oldest == 0 ? 1 : oldest,
                                    kept == 0 ? 1 : kept));
  return ERROR_SUCCESS;
}

EventLogWriter::EventLogWriter(std::string machine, std::string source, HKEY key, uint64_t next,
                               uint64_t oldest, size_t kept)
    : machine_(std::move(machine)), source_(std::move(source)), key_(key), next_(next),
      oldest_(oldest), kept_(kept) {}

EventLogWriter::~EventLogWriter() { RegCloseKey(key_); }

DWORD EventLogWriter::Append(Event* event, bool system_log) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Number and time are taken under the same lock, so two threads cannot get them in opposite
  // orders; the search by time in ReadEvents relies on that order.
  event->sequence = next_;
  event->time = EventTimeNow();
  event->source = source_;
  std::string bytes = EncodeEvent(*event);
  DWORD error = RegSetValueExA(key_, SequenceName(next_).c_str(), 0, REG_MULTI_SZ,
                               reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size()));
  // Comes before the error check, so an event that the registry refused still reaches the system
  // log.
  if (system_log) SendToSystemLog(machine_, *event);
  if (error != ERROR_SUCCESS) return error;
  ++next_;
  // Everything below the newest kept_ goes (after a restart this also takes
  // what an older writer left beyond the bound).
  while (next_ > kept_ && oldest_ < next_ - kept_) {
    // The test next_ > kept_ keeps the unsigned subtraction from wrapping. With a bound of 5 and
    // event 7 just stored, next_ is 8 and everything below 3 goes, leaving 3 to 7. A value already
    // gone counts as deleted; on another error oldest_ stays, and the next Append tries again.
    DWORD deleted = RegDeleteValueA(key_, SequenceName(oldest_).c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) break;
    ++oldest_;
  }
  return ERROR_SUCCESS;
}

DWORD ReadEvents(const std::string& machine, const EventQuery& query, std::vector<Event>* events) {
  ScopedKey key;
  DWORD error = OpenLogKey(machine, false, key.out());
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  uint64_t oldest = 0;
  uint64_t newest = 0;
  error = StoredRange(key.get(), &oldest, &newest);
  if (error != ERROR_SUCCESS || newest == 0) return error;
  // An AFTER_SEQUENCE older than the trimmed range starts at the oldest event still stored; one at
  // or past the newest makes the loop below read nothing.
  uint64_t first = query.after_sequence >= oldest ? query.after_sequence + 1 : oldest;
  Event event;
  if (!query.since_time.empty()) {
    // Times rise with sequences: the first event at or after the time is found by
    // halving (an event deleted meanwhile counts as older).
    uint64_t low = first;
    // One past the newest stands for "no such event", where the search ends when every event is
    // older.
    uint64_t high = newest + 1;
    while (low < high) {
      // Only as many characters as SINCE_TIME has are compared, so "07:05" matches every time
      // within that minute. For times 07:00, 07:05, 07:05 and 08:00 the search tries 3, 2 and 1
      // and ends at 2, the first match.
      uint64_t middle = low + (high - low) / 2;
      if (!ReadOne(key.get(), middle, &event) ||
          event.time.compare(0, query.since_time.size(), query.since_time) < 0)
        low = middle + 1;
      else
        high = middle;
    }
    first = low;
  }
  size_t taken = 0;
  for (uint64_t s = first; s <= newest; ++s) {
    if (query.max_events != 0 && taken == query.max_events) break;
    if (!ReadOne(key.get(), s, &event)) continue;  // trimmed while we read
    events->push_back(std::move(event));
    ++taken;
  }
  return ERROR_SUCCESS;
}

DWORD EventWatch::Open(const std::string& machine, std::unique_ptr<EventWatch>* watch) {
  HKEY key = nullptr;
  DWORD error = OpenLogKey(machine, false, &key);
  if (error == ERROR_FILE_NOT_FOUND) {
    HKEY made = nullptr;
    error = OpenLogKey(machine, true, &made);
    if (error != ERROR_SUCCESS) return error;
    // This handle was opened without KEY_NOTIFY, so it serves only to create the key, which is
    // then opened again for watching.
    RegCloseKey(made);
    error = OpenLogKey(machine, false, &key);
  }
  if (error != ERROR_SUCCESS) return error;
  // An auto-reset event, so a successful wait clears it for the next change.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) {
    RegCloseKey(key);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  watch->reset(new EventWatch(key, event));
  (*watch)->Arm();
  return ERROR_SUCCESS;
}

EventWatch::EventWatch(HKEY key, HANDLE event) : key_(key), event_(event) {}

EventWatch::~EventWatch() {
  // Under Win32, closing a key signals the event of its pending notification, so the event is
  // closed last.
  RegCloseKey(key_);
  CloseHandle(event_);
}

// A notification fires once, so each wake needs a new one. TRUE makes the call return at once and
// signal event_ later.
void EventWatch::Arm() {
  RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME,
                          event_, TRUE);
}

bool EventWatch::Wait(DWORD timeout_ms) {
  bool changed = WaitForSingleObject(event_, timeout_ms) == WAIT_OBJECT_0;
  // Armed before returning, so a change made while the caller is reading wakes the next Wait.
  // Trimming changes the key too, so a wake need not mean a new event.
  if (changed) Arm();
  return changed;
}

}  // namespace zarvel::host
