#include "service/quota_observer.h"

namespace zarvel::service {

std::vector<std::unique_ptr<QuotaObserver>> MakeObservers(const std::string&) {
  std::vector<std::unique_ptr<QuotaObserver>> observers;
  return observers;
}

}  // namespace zarvel::service
