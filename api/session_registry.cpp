#include "api/session_registry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace zarvel::api {
namespace {

struct LiveSessions {
  std::mutex mutex;
  std::unordered_set<const ZVSession*> sessions;
  // Moves (under the mutex) with every session released: a session found
  // live while it stands is live still.
  std::atomic<uint64_t> releases{0};
};

// Never destroyed: sessions may still be checked while the process exits.
LiveSessions& Live() {
  static LiveSessions* live = new LiveSessions;
  return *live;
}

// The session this thread last found live, and the releases count then.
struct LastFound {
  const ZVSession* session = nullptr;
  uint64_t releases = 0;
};
thread_local LastFound last_found;

}  // namespace

void RegisterSession(const ZVSession* session) {
  LiveSessions& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.sessions.insert(session);
}

bool UnregisterSession(const ZVSession* session) {
  LiveSessions& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.releases.fetch_add(1, std::memory_order_release);
  return live.sessions.erase(session) != 0;
}

bool IsLiveSession(const ZVSession* session) {
  if (session == nullptr) return false;
  LiveSessions& live = Live();
  // A thread asks about the same session call after call: unless a session
  // was released since it was found, it needs no lookup.
  if (session == last_found.session &&
      live.releases.load(std::memory_order_acquire) == last_found.releases)
    return true;
  std::lock_guard<std::mutex> lock(live.mutex);
  if (live.sessions.count(session) == 0) return false;
  last_found = {session, live.releases.load(std::memory_order_relaxed)};
  return true;
}

}  // namespace zarvel::api
