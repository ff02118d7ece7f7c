/*
 * Checks the class records in two passes over the library's table. The first compares selected
 * base links by name and verifies the parent-first order; the second creates an object from each
 * record that has a create function and asks the object for its record.
 */
#include "classlib/runtime_class.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "classlib/base_object.h"
#include "classlib/data_type_kinds.h"

TEST(RuntimeClassTest, TheClassTree) {
  const std::map<std::string, std::string> tree = {
      {"CCBaseObject", "CCommandTarget"}, {"CCPersistent", "CCBaseObject"},
      {"DBBase", "CCPersistent"},         {"DBDataType", "DBBase"},
      {"DBDisplayAttr", "DBBase"},        {"CCCollection", "CCPersistent"},
      {"CCLock", "CCBaseObject"},         {"DBDataTypeLong", "DBDataType"},
      {"DBDataTypeVarString", "DBDataType"},
  };
  for (const auto& [name, base] : tree) {
    const CCRuntimeClass* c = FindRuntimeClass(name.c_str());
    ASSERT_NE(nullptr, c) << name;
    ASSERT_NE(nullptr, c->base);
    EXPECT_EQ(base, c->base->className) << name;
  }
  // Every record's base is listed before it, and the tree ends at the root.
  std::map<const CCRuntimeClass*, size_t> seen;
  for (const CCRuntimeClass* c : AllRuntimeClasses()) {
    if (c->base != nullptr) {
      EXPECT_TRUE(seen.count(c->base)) << c->className;
    }
    EXPECT_TRUE(c->IsDerivedFrom(&kCommandTargetClass));
    // Only the presence of the key matters; the stored number is not read.
    seen[c] = seen.size();
  }
  EXPECT_EQ(nullptr, FindRuntimeClass("CCNothing"));
}

TEST(RuntimeClassTest, ConcreteClassesAreCreatedFromTheirRecords) {
  int made = 0;
  for (const CCRuntimeClass* c : AllRuntimeClasses()) {
    std::unique_ptr<CCBaseObject> o = c->CreateObject();
    if (c->create == nullptr) {
      EXPECT_EQ(nullptr, o);
      continue;
    }
    ASSERT_NE(nullptr, o) << c->className;
    // The object must lead back to the record that made it, which catches a record paired with
    // another class's create function.
    EXPECT_EQ(c, o->GetRuntimeClass());
    EXPECT_TRUE(o->IsKindOf(c));
    ++made;
  }
  std::unique_ptr<CCBaseObject> o = DBDataTypeLong::kClass.CreateObject();
  auto* type = static_cast<DBDataType*>(o.get());
  EXPECT_EQ(kKindLong, type->KindIndex());
  EXPECT_EQ(4u, type->ValueSize());
  EXPECT_EQ(nullptr, type->Owner());
  std::string text;
  type->GetDescription(text);
  EXPECT_EQ("A DataType object for long data.", text);
  // Keeps the loop above from passing when few or no classes could be created.
  EXPECT_GT(made, 20);
}
