#include "api/session_registry.h"

#include <mutex>
#include <unordered_set>

namespace zarvel::api {
namespace {

struct LiveSessions {
  std::mutex mutex;
  std::unordered_set<const ZVSession*> sessions;
};

// Never destroyed: sessions may still be checked while the process exits.
LiveSessions& Live() {
  static LiveSessions* live = new LiveSessions;
  return *live;
}

}  // namespace

void RegisterSession(const ZVSession* session) {
  LiveSessions& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.sessions.insert(session);
}

bool UnregisterSession(const ZVSession* session) {
  LiveSessions& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.sessions.erase(session) != 0;
}

bool IsLiveSession(const ZVSession* session) {
  if (session == nullptr) return false;
  LiveSessions& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.sessions.count(session) != 0;
}

}  // namespace zarvel::api
