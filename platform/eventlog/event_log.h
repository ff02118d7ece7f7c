// The event log of a machine: what its quota service did and why (levels crossed
// and re-armed, notifications sent or failed, programs run, hard limits, changes
// through the pipe), kept in the machine's own registry so that every store
// engine holds it and every tool reads it the same way.
//
// Layout (one header for the writer and every reader):
//
//   HKLM\SYSTEM\ZarvelHost\Events
//     "00000000000000000001"   REG_MULTI_SZ   one event
//     "00000000000000000002"   ...
//
// Each value is named by the event's sequence number, 20 decimal digits with
// leading zeros, so the registry's name order is the order of the events (and
// of their times). Sequence numbers start at 1 and have no gaps. The newest
// kEventsKept events are kept; the writer deletes older ones as it appends.
// Each value holds NAME:TEXT entries, each ending in a NUL, in this order, then
// the closing empty entry (the form of a definition's "Data"):
//
//   Time:2026-12-22T07:10:00.123Z   UTC, ISO 8601 with milliseconds
//   Source:zvservice                the program that wrote it
//   Kind:level-crossed              what happened (docs/service.md lists the kinds)
//   Severity:warning                error, warning, notice or info
//   Object:D:\Users\Ann             the quota object as defined ("" when none)
//   Level:1                         0 (none) to 3
//   User:root                       who asked for it ("" when nobody did)
//   Text:...                        one human-readable sentence
//
// Readers skip entries they do not know and take a missing entry as empty, so
// entries may be added later. A value whose name is not 20 digits is not an
// event and is passed over.
//
// One writer per machine: the machine's quota service (its pipe endpoint makes
// it the only one). Readers may run in any number of processes at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace zarvel::host {

inline constexpr char kEventsKey[] = "SYSTEM\\ZarvelHost\\Events";
inline constexpr size_t kEventsKept = 10000;
inline constexpr size_t kSequenceDigits = 20;

enum class EventSeverity { kError, kWarning, kNotice, kInfo };

struct Event {
  uint64_t sequence = 0;  // given by the writer
  std::string time;       // given by the writer: 2026-12-22T07:10:00.123Z
  std::string source;
  std::string kind;
  EventSeverity severity = EventSeverity::kInfo;
  std::string object;
  uint32_t level = 0;
  std::string user;
  std::string text;
};

// "error", "warning", "notice", "info"; and back (unknown text: kInfo).
const char* SeverityName(EventSeverity severity);
EventSeverity SeverityFromName(const std::string& name);

// The value name of SEQUENCE (20 digits), and back: false when NAME is not one.
std::string SequenceName(uint64_t sequence);
bool ParseSequenceName(const char* name, uint64_t* sequence);

// The value bytes of EVENT (its sequence is in the name, not in the value), and
// back: entries of an unknown name are passed over, missing ones stay empty.
std::string EncodeEvent(const Event& event);
void DecodeEvent(const std::string& bytes, Event* event);

// The current UTC time as the log writes it.
std::string EventTimeNow();

// Appends events to the log of one machine. Thread safety: Append may be called
// from any thread.
class EventLogWriter {
 public:
  // Opens (creating when missing) the log of MACHINE for SOURCE (a program name)
  // and finds the next sequence number. ERROR_SUCCESS and *WRITER, or the
  // registry's error (53 for an unknown or offline machine). KEPT is the bound
  // (tests use a small one).
  static DWORD Open(const std::string& machine, const std::string& source,
                    std::unique_ptr<EventLogWriter>* writer, size_t kept = kEventsKept);
  ~EventLogWriter();
  EventLogWriter(const EventLogWriter&) = delete;
  EventLogWriter& operator=(const EventLogWriter&) = delete;

  // Sets EVENT's sequence, time and source, stores it, deletes what falls out of
  // the newest kept and, when SYSTEM_LOG, sends it to the system log too
  // (platform/eventlog/system_log.h). ERROR_SUCCESS or the registry's error (the
  // event is then not stored and its sequence number is given to the next one).
  DWORD Append(Event* event, bool system_log = true);

  const std::string& machine() const { return machine_; }

 private:
  EventLogWriter(std::string machine, std::string source, HKEY key, uint64_t next,
                 uint64_t oldest, size_t kept);

  std::mutex mutex_;
  std::string machine_;
  std::string source_;
  HKEY key_;
  uint64_t next_;    // the sequence of the next event
  uint64_t oldest_;  // the oldest sequence that may still be stored
  size_t kept_;
};

// What to read: the events after sequence AFTER_SEQUENCE (0: from the oldest)
// whose time is at or after SINCE_TIME ("" for any; the form of Event::time or a
// prefix of it, such as "2026-12-22T07"), at most MAX_EVENTS of them (0: all),
// oldest first.
struct EventQuery {
  uint64_t after_sequence = 0;
  std::string since_time;
  size_t max_events = 0;
};

// Reads the log of MACHINE as QUERY says into *EVENTS (appended). A machine
// without a log has no events. ERROR_SUCCESS, or the registry's error (53 for an
// unknown or offline machine).
DWORD ReadEvents(const std::string& machine, const EventQuery& query, std::vector<Event>* events);

// Waits for new events of one machine's log (for a reader that follows it).
class EventWatch {
 public:
  // ERROR_SUCCESS and *WATCH, or the registry's error; a machine without a log yet
  // gets one made (empty), so that there is something to watch.
  static DWORD Open(const std::string& machine, std::unique_ptr<EventWatch>* watch);
  ~EventWatch();
  EventWatch(const EventWatch&) = delete;
  EventWatch& operator=(const EventWatch&) = delete;
  // Blocks until the log may have changed since Open or the last Wait, or
  // TIMEOUT_MS milliseconds passed (INFINITE: no limit). True when it may have
  // changed: read again with ReadEvents after the last sequence seen.
  bool Wait(DWORD timeout_ms);

 private:
  EventWatch(HKEY key, HANDLE event);
  void Arm();
  HKEY key_;
  HANDLE event_;
};

}  // namespace zarvel::host
