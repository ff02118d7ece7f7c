/*
 * Exercises the root object's names, description, listeners and identifiers through objects built
 * on the stack. Recorder takes the listener's place: its override logs the event and the sum of
 * the three arguments, then passes the call to the base Notify, so a test can tell real delivery
 * from a return value. Within a test the steps build on each other, since registrations, names and
 * identifiers stay on the object from one check to the next.
 */
#include "classlib/base_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/classlib_codes.h"

using namespace zarvel;

namespace {

// A listener that records what reaches it.
class Recorder : public CCBaseObject {
 public:
  int32_t Notify(CCBaseObject* source, uint32_t event, intptr_t first, intptr_t second,
                 intptr_t third) override {
    events.push_back(event);
    args = first + second + third;
    // Handing on to the base lets a test see whether a listener that has listeners of its own
    // would forward the event.
    return CCBaseObject::Notify(source, event, first, second, third);
  }
  std::vector<uint32_t> events;
  intptr_t args = 0;
};

}  // namespace

TEST(BaseObjectTest, Description) {
  CCBaseObject o;
  std::string text;
  o.GetDescription(text);
  EXPECT_EQ("A BaseObject object named ''.", text);
  o.SetName("STORE1");
  o.GetDescription(text);
  EXPECT_EQ("A BaseObject object named 'STORE1'.", text);
}

TEST(BaseObjectTest, Names) {
  CCBaseObject o;
  char buf[16];
  // Filling with 'x' makes sure that the empty string found below was written by GetName and was
  // not there before.
  std::memset(buf, 'x', sizeof buf);
  o.GetName(buf, sizeof buf);
  EXPECT_STREQ("", buf);
  EXPECT_EQ(nullptr, o.Name());
  o.SetName("STORE1");
  // The size includes the terminator, so 5 leaves room for the four characters "STOR".
  o.GetName(buf, 5);
  EXPECT_STREQ("STOR", buf);
  o.GetName(buf, sizeof buf);
  EXPECT_STREQ("STORE1", buf);
  buf[0] = 'q';
  // With no room or no buffer nothing may be written, not even a terminator; the 'q' placed just
  // before would reveal it.
  o.GetName(buf, 0);
  o.GetName(nullptr, 10);
  EXPECT_EQ('q', buf[0]);
  o.SetName(nullptr);
  EXPECT_EQ(nullptr, o.Name());
}

TEST(BaseObjectTest, ListenersCountAndMasks) {
  CCBaseObject source;
  Recorder listener;
  EXPECT_EQ(kErrListener, source.AddListener(nullptr, 1));
  EXPECT_EQ(kErrNoListeners, source.RemoveListener(&listener));
  ASSERT_EQ(0, source.AddListener(&listener, 1));
  // A second registration of the same listener merges into its entry: the count becomes 2 and the
  // mask 1 | 2 = 3.
  ASSERT_EQ(0, source.AddListener(&listener, 2));
  // Neither a valid index nor the -1 for "not found", so the checks below prove that FindListener
  // writes the output.
  int32_t index = -5;
  const CCListenerEntry* entry = source.FindListener(&listener, &index);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(0, index);
  EXPECT_EQ(2u, entry->count);
  EXPECT_EQ(3u, entry->mask);
  ASSERT_EQ(0, source.RemoveListener(&listener));
  // Still registered once; the mask keeps both bits.
  EXPECT_EQ(1, source.Notify(&source, 2, 1, 2, 3));
  EXPECT_EQ(6, listener.args);
  EXPECT_EQ(1, source.Notify(&source, 1, 0, 0, 0));
  // The result is still 1 with no delivery, so only the recorded events show who was reached.
  EXPECT_EQ(1, source.Notify(&source, 4, 0, 0, 0));  // nobody shares bit 4
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), listener.events);
  ASSERT_EQ(0, source.RemoveListener(&listener));
  EXPECT_EQ(nullptr, source.FindListener(&listener, &index));
  EXPECT_EQ(-1, index);
  // The list is now empty but has been used, which gives a different code from the kErrNoListeners
  // of an object that never had a listener.
  EXPECT_EQ(kErrListener, source.RemoveListener(&listener));
  const std::vector<CCListenerEntry>* all = nullptr;
  EXPECT_EQ(kErrNullOutput, source.GetListeners(nullptr));
  EXPECT_EQ(0, source.GetListeners(&all));
  ASSERT_NE(nullptr, all);
  EXPECT_TRUE(all->empty());
}

TEST(BaseObjectTest, NotifyTravelsOneStepAndNeedsTheSource) {
  CCBaseObject source;
  Recorder first;
  Recorder second;
  source.AddListener(&first, ~0u);
  first.AddListener(&second, ~0u);
  CCBaseObject other;
  // An event whose source is another object is answered with 0 and reaches no listener.
  EXPECT_EQ(0, source.Notify(&other, 1, 0, 0, 0));
  EXPECT_TRUE(first.events.empty());
  EXPECT_EQ(1, source.Notify(&source, 1, 0, 0, 0));
  EXPECT_EQ(1u, first.events.size());
  EXPECT_TRUE(second.events.empty());  // first is not the source: no forwarding
  CCBaseObject lonely;
  EXPECT_EQ(0, lonely.Notify(&lonely, 1, 0, 0, 0));
}

TEST(BaseObjectTest, IdentifierTextBothWays) {
  CCBaseObject o;
  // Three groups of 8 hex digits, two dashes and the terminator: 24 + 2 + 1 = 27.
  char text[27];
  EXPECT_EQ(0, o.IdentifierToText(text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(kErrNullOutput, o.IdentifierToText(nullptr));
  const CCIdentifier record{0x12AB34CD, 0x0, 0xFFFFFFFF};
  EXPECT_EQ(kErrNullIdentifier, o.SetIdentifier(nullptr));
  ASSERT_EQ(0, o.SetIdentifier(&record));
  ASSERT_EQ(0, o.IdentifierToText(text));
  EXPECT_STREQ("12AB34CD-00000000-FFFFFFFF", text);

  for (const char* form : {"12AB34CD-00000000-FFFFFFFF", "12ab34cd-00000000-ffffffff"}) {
    CCBaseObject back;
    ASSERT_EQ(0, back.IdentifierFromText(form));
    const CCIdentifier* read = nullptr;
    ASSERT_EQ(0, back.GetIdentifier(&read));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(record.creationTime, read->creationTime);
    EXPECT_EQ(record.tickCount, read->tickCount);
    EXPECT_EQ(record.creator, read->creator);
  }
  CCBaseObject odd;
  // The first group is the eight characters before the dash, all counting as 0. The lone "1" fills
  // the highest digit of the second group, giving 0x10000000, and the absent third group reads as
  // 0.
  ASSERT_EQ(0, odd.IdentifierFromText("zz00000g-1"));  // other characters count as 0
  const CCIdentifier* read = nullptr;
  odd.GetIdentifier(&read);
  EXPECT_EQ(0x00000000u, read->creationTime);
  EXPECT_EQ(0x10000000u, read->tickCount);  // a short group: missing digits are 0
  EXPECT_EQ(0u, read->creator);
  EXPECT_EQ(kErrNullIdentifier, odd.IdentifierFromText(nullptr));
  EXPECT_EQ(kErrNullOutput, odd.GetIdentifier(nullptr));
}

TEST(BaseObjectTest, CreateIdentifierKeepsAnExistingOne) {
  CCBaseObject o;
  o.CreateIdentifier();
  const CCIdentifier* made = nullptr;
  o.GetIdentifier(&made);
  ASSERT_NE(nullptr, made);
  // The creator is the object's own address cut to its low 32 bits.
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&o)), made->creator);
  EXPECT_NE(0u, made->creationTime);
  // Copied by value, because a pointer into the object would show the new contents if the second
  // call did replace the record.
  const CCIdentifier copy = *made;
  o.CreateIdentifier();
  o.GetIdentifier(&made);
  EXPECT_EQ(copy.tickCount, made->tickCount);
}
