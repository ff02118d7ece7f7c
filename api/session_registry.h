// The library's record of live sessions.
//
// A session handle is recognised by looking it up here, never by touching the
// memory it points at: a pointer that ZVInit did not hand out, or one that ZVExit
// has released, is not live. The record is guarded by its own mutex, held only
// for the lookup itself, so sessions may be created, checked and released from
// several threads at once; a session is still used by one thread at a time.
// Each thread remembers the session it last found live and asks again only
// after any session was released, so a run of calls on one session costs an
// atomic read each.
#pragma once

struct ZVSession;

namespace zarvel::api {

void RegisterSession(const ZVSession* session);
// Removes SESSION; false when it was not live.
bool UnregisterSession(const ZVSession* session);
bool IsLiveSession(const ZVSession* session);

}  // namespace zarvel::api
