#include "api/service_binding.h"

namespace zarvel::api {

void ServiceBinding::Bind(const std::string&) {}

bool ServiceBinding::IsOpen() const { return false; }

void ServiceBinding::Close() {}

QuotaPath* ServiceBinding::OpenPath() { return nullptr; }

}  // namespace zarvel::api
