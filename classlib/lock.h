// CCLock: the class library's one lock, a re-entrant critical section.
//
// Thread safety: Enter and Leave may be called from any thread. The thread that
// entered may enter again and must leave as often as it entered.
#pragma once

#include <mutex>

#include "classlib/base_object.h"

class CCLock : public CCBaseObject {
  CC_DECLARE_CLASS(CCLock)

 public:
  CCLock();
  ~CCLock() override;

  // Enters the critical section; MODE is accepted and ignored.
  void Enter(int32_t mode = 0);
  // Leaves it once; MODE is accepted and ignored.
  void Leave(int32_t mode = 0);

 private:
  std::recursive_mutex section_;
};
