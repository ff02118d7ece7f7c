// The item accessors: one row per record field, in ordinal order.
//
// ZV_ITEM_TABLE(X) calls X(getter ordinal, setter ordinal, Name, Form, Member)
// for each of the 31 fields. Name completes ZVGetItem_Name / ZVSetItem_Name (the
// field's table name with "_" for "-"), Member is the QuotaRecord member and Form
// is one of
//   U32        a 32-bit integer or flag, copied unchanged both ways
//   QuotaSize  the 64-bit Quota as a double: the getter converts the signed
//              64-bit value, the setter stores value + 0.5 truncated toward zero
//   Real       a threshold, the double copied unchanged both ways
//   Text       a text slot: the getter needs a buffer larger than the slot's
//              longest text (-9), the setter takes at most slot size - 2
//              characters (-10)
#pragma once

#define ZV_ITEM_TABLE(X)                                           \
  X(22, 53, Quota, QuotaSize, Quota)                               \
  X(23, 54, IncludeSubs, U32, IncludeSubs)                         \
  X(24, 55, AccessMode, U32, AccessMode)                           \
  X(25, 56, PollInterval, U32, PollInterval)                       \
  X(26, 57, L1_Enabled, U32, Level[0].Enabled)                     \
  X(27, 58, L1_Threshold, Real, Level[0].Threshold)                \
  X(28, 59, L1_Action, U32, Level[0].Action)                       \
  X(29, 60, L1_UserNotify, U32, Level[0].UserNotify)               \
  X(30, 61, L1_AdminNotify, U32, Level[0].AdminNotify)             \
  X(31, 62, L2_Enabled, U32, Level[1].Enabled)                     \
  X(32, 63, L2_Threshold, Real, Level[1].Threshold)                \
  X(33, 64, L2_Action, U32, Level[1].Action)                       \
  X(34, 65, L2_UserNotify, U32, Level[1].UserNotify)               \
  X(35, 66, L2_AdminNotify, U32, Level[1].AdminNotify)             \
  X(36, 67, L3_Enabled, U32, Level[2].Enabled)                     \
  X(37, 68, L3_Threshold, Real, Level[2].Threshold)                \
  X(38, 69, L3_Action, U32, Level[2].Action)                       \
  X(39, 70, L3_UserNotify, U32, Level[2].UserNotify)               \
  X(40, 71, L3_AdminNotify, U32, Level[2].AdminNotify)             \
  X(41, 72, UserMachine, Text, UserMachine)                        \
  X(42, 73, UserMailAddress, Text, UserMailAddress)                \
  X(43, 74, AdminMachine, Text, AdminMachine)                      \
  X(44, 75, AdminMailAddress, Text, AdminMailAddress)              \
  X(45, 76, Editor, Text, Editor)                                  \
  X(46, 77, Status, U32, Status)                                   \
  X(47, 78, ObjectType, U32, ObjectType)                           \
  X(48, 79, Enabled, U32, Enabled)                                 \
  X(49, 80, UserExecName, Text, UserExecName)                      \
  X(50, 81, UserExecParams, Text, UserExecParams)                  \
  X(51, 82, AdminExecName, Text, AdminExecName)                    \
  X(52, 83, AdminExecParams, Text, AdminExecParams)
