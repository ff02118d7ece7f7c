/*
 * Checks the event log at three levels: the text codecs alone, the writer and reader together over
 * a temporary store, and the watch across threads. Where a test needs sequences, times or value
 * names that Append would not produce, it writes the registry value itself with SetRawValue and
 * then goes through the ordinary reader or writer. The local computer serves as the machine under
 * test.
 */
#include "platform/eventlog/event_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/identity.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

class EventLogTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT, which googletest allows only in functions that return void.
  std::unique_ptr<EventLogWriter> OpenWriter(size_t kept = kEventsKept) {
    std::unique_ptr<EventLogWriter> writer;
    EXPECT_EQ(EventLogWriter::Open(machine_, "zvservice", &writer, kept), ERROR_SUCCESS);
    return writer;
  }
  static Event Make(const std::string& kind, const std::string& text) {
    Event e;
    e.kind = kind;
    e.text = text;
    return e;
  }
  std::vector<Event> Read(const EventQuery& query = {}) {
    std::vector<Event> events;
    EXPECT_EQ(ReadEvents(machine_, query, &events), ERROR_SUCCESS);
    return events;
  }
  // Creates the log key when missing, so a test can fill the log before any writer has opened it.
  void SetRawValue(const std::string& name, const std::string& bytes) {
    ScopedKey root, key;
    ASSERT_EQ(RegConnectRegistryA(machine_.c_str(), HKEY_LOCAL_MACHINE, root.out()), 0);
    ASSERT_EQ(RegCreateKeyExA(root.get(), kEventsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              key.out(), nullptr),
              0);
    ASSERT_EQ(RegSetValueExA(key.get(), name.c_str(), 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              0);
  }

  TempStore store_;
  // Declared after store_, so the name is asked for once the temporary store is in place.
  std::string machine_ = LocalComputerName();
};

TEST_F(EventLogTest, EncodeDecodeKeepsEveryFieldAndNulsBecomeSpaces) {
  Event e;
  e.time = "2026-12-22T07:10:00.123Z";
  e.source = "zvservice";
  e.kind = "level-crossed";
  e.severity = EventSeverity::kWarning;
  e.object = "D:\\Users\\Ann";
  e.level = 2;
  e.user = "root";
  // The length is given because the text holds a NUL; its colon shows that only the first colon of
  // an entry separates name from text.
  e.text = std::string("a\0b: c", 6);
  Event back;
  DecodeEvent(EncodeEvent(e), &back);
  EXPECT_EQ(back.time, e.time);
  EXPECT_EQ(back.source, "zvservice");
  EXPECT_EQ(back.kind, "level-crossed");
  EXPECT_EQ(back.severity, EventSeverity::kWarning);
  EXPECT_EQ(back.object, "D:\\Users\\Ann");
  EXPECT_EQ(back.level, 2u);
  EXPECT_EQ(back.user, "root");
  EXPECT_EQ(back.text, "a b: c");
}

TEST_F(EventLogTest, DecodeTakesUnknownAndMalformedEntriesCalmly) {
  // The 48 bytes end right after "Text:t", leaving out the literal's own NUL.
  const std::string bytes("Future:x\0Kind:k\0NoColon\0Level:99999999999\0Text:t", 48);
  Event e;
  DecodeEvent(bytes, &e);
  EXPECT_EQ(e.kind, "k");
  EXPECT_EQ(e.text, "t");  // the last entry lacks its NUL
  EXPECT_LE(e.level, 99u);
}

TEST_F(EventLogTest, SequenceNamesSortAsNumbersAndOnlyDigitsParse) {
  EXPECT_EQ(SequenceName(42), "00000000000000000042");
  uint64_t s = 0;
  EXPECT_TRUE(ParseSequenceName("00000000000000000042", &s));
  EXPECT_EQ(s, 42u);
  // In turn: too short, a non-digit, zero, too large for 64 bits, and 21 digits.
  for (const char* bad : {"42", "0000000000000000004x", "00000000000000000000",
                          "99999999999999999999", "000000000000000000042"})
    EXPECT_FALSE(ParseSequenceName(bad, &s)) << bad;
}

TEST_F(EventLogTest, AppendedEventsReadBackInOrderAfterASequenceAndAcrossWriters) {
  {
    auto writer = OpenWriter();
    for (int i = 1; i <= 3; ++i) {
      Event e = Make("k", "event " + std::to_string(i));
      ASSERT_EQ(writer->Append(&e, false), ERROR_SUCCESS);
      EXPECT_EQ(e.sequence, static_cast<uint64_t>(i));
      EXPECT_EQ(e.source, "zvservice");
      // Twenty-four characters is the full form with milliseconds and the closing Z.
      EXPECT_EQ(e.time.size(), 24u);
    }
  }
  auto writer = OpenWriter();  // a restarted service goes on where the log ends
  Event e = Make("k", "event 4");
  ASSERT_EQ(writer->Append(&e, false), ERROR_SUCCESS);
  EXPECT_EQ(e.sequence, 4u);

  std::vector<Event> all = Read();
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].sequence, i + 1);
    EXPECT_EQ(all[i].text, "event " + std::to_string(i + 1));
  }
  EventQuery after;
  after.after_sequence = 2;
  ASSERT_EQ(Read(after).size(), 2u);
  EXPECT_EQ(Read(after)[0].sequence, 3u);
  after.max_events = 1;
  ASSERT_EQ(Read(after).size(), 1u);
  // Event 4 is the newest, so nothing lies after it.
  after.after_sequence = 4;
  EXPECT_TRUE(Read(after).empty());
}

TEST_F(EventLogTest, SinceTimeFindsTheFirstEventAtOrAfterIt) {
  // Events with chosen times, stored as the writer stores them.
  const char* times[] = {"2026-12-22T07:00:00.000Z", "2026-12-22T07:05:00.000Z",
                         "2026-12-22T07:05:00.000Z", "2026-12-22T08:00:00.000Z"};
  for (int i = 0; i < 4; ++i) {
    Event e = Make("k", std::to_string(i + 1));
    e.time = times[i];
    // Append would replace the time with the current one, so the value is written directly.
    SetRawValue(SequenceName(i + 1), EncodeEvent(e));
  }
  // The cases cover a time before all events, a prefix matching two equal times, a time just past
  // both, and one after all events, where FIRST is not checked. For the third, the search tries
  // event 3, which is older, then event 4, and ends there.
  struct Case {
    const char* since;
    uint64_t first;
    size_t count;
  } cases[] = {{"2026-12-22T06", 1, 4}, {"2026-12-22T07:05", 2, 3},
               {"2026-12-22T07:05:00.001Z", 4, 1}, {"2026-12-22T09", 0, 0}};
  for (const Case& c : cases) {
    EventQuery q;
    q.since_time = c.since;
    std::vector<Event> got = Read(q);
    ASSERT_EQ(got.size(), c.count) << c.since;
    if (c.count > 0) {
      EXPECT_EQ(got[0].sequence, c.first) << c.since;
    }
  }
}

TEST_F(EventLogTest, ValuesThatAreNotEventsArePassedOverByReaderAndWriter) {
  // The 19 bytes take in the literal's own NUL as the closing empty entry. "Zzz" sorts after the
  // digits, so the search for the newest event has to step back over it.
  SetRawValue("Zzz", std::string("Text:not an event\0", 19));
  // With nothing stored below 7, this also shows that numbering goes on from the newest event and
  // not from the number of values.
  SetRawValue(SequenceName(7), EncodeEvent(Make("k", "seven")));
  auto writer = OpenWriter();
  Event e = Make("k", "eight");
  ASSERT_EQ(writer->Append(&e, false), ERROR_SUCCESS);
  EXPECT_EQ(e.sequence, 8u);
  std::vector<Event> all = Read();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "seven");
  EXPECT_EQ(all[1].text, "eight");
}

TEST_F(EventLogTest, OnlyTheNewestAreKept) {
  // A log that an older writer left beyond the bound, then two more events.
  constexpr size_t kKept = 5;
  // Six events against a bound of five. Appending 7 deletes 1 and 2, appending 8 deletes 3, and 4
  // to 8 remain.
  for (uint64_t s = 1; s <= kKept + 1; ++s) SetRawValue(SequenceName(s), EncodeEvent(Make("k", "")));
  auto writer = OpenWriter(kKept);
  for (int i = 0; i < 2; ++i) {
    Event e = Make("k", "new");
    ASSERT_EQ(writer->Append(&e, false), ERROR_SUCCESS);
  }
  std::vector<Event> all = Read();
  ASSERT_EQ(all.size(), kKept);
  EXPECT_EQ(all.front().sequence, 4u);
  EXPECT_EQ(all.back().sequence, kKept + 3);
}

TEST_F(EventLogTest, AMachineWithoutALogHasNoEventsAndAnUnknownOneIsAnError) {
  // The fresh store has no log key yet, which ReadEvents reports as success with no events.
  EXPECT_TRUE(Read().empty());
  std::vector<Event> events;
  EXPECT_EQ(ReadEvents("NOSUCHPC", {}, &events), static_cast<DWORD>(ERROR_BAD_NETPATH));
  std::unique_ptr<EventLogWriter> writer;
  EXPECT_EQ(EventLogWriter::Open("NOSUCHPC", "x", &writer), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST_F(EventLogTest, AWatchWakesForAnEventAppendedByAnotherThread) {
  std::unique_ptr<EventWatch> watch;
  ASSERT_EQ(EventWatch::Open(machine_, &watch), ERROR_SUCCESS);
  // Opening the watch creates the missing key, and this shows that doing so does not count as a
  // change.
  EXPECT_FALSE(watch->Wait(0));
  auto writer = OpenWriter();
  std::thread appender([&] {
    Event e = Make("k", "wake");
    writer->Append(&e, false);
  });
  // The watch has been armed since Open, so it does not matter whether the append comes before or
  // during this wait. The ten seconds only limit how long a failure takes.
  EXPECT_TRUE(watch->Wait(10000));
  // Joined before reading, so the append has finished and the thread no longer uses the writer.
  appender.join();
  ASSERT_EQ(Read().size(), 1u);
}

}  // namespace
}  // namespace zarvel::host
