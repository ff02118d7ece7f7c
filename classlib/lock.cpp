/*
 * Wraps a recursive mutex; the mode parameters are unnamed because nothing reads them.
 */
#include "classlib/lock.h"

CC_IMPLEMENT_DYNCREATE(CCLock, CCBaseObject, "A Lock object.");

CCLock::CCLock() = default;
CCLock::~CCLock() = default;

void CCLock::Enter(int32_t /*mode*/) { section_.lock(); }
void CCLock::Leave(int32_t /*mode*/) { section_.unlock(); }
