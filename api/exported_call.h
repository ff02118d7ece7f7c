// The boundary of every exported function: no exception leaves the library.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "zvapi.h"

namespace zarvel::api {

// Runs BODY and returns its result; memory exhausted anywhere inside (the
// standard library's bad_alloc, or length_error for a size it cannot hold)
// gives ZV_OUT_OF_MEMORY. Library code throws nothing else.
template <class Body>
int32_t ExportedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ZV_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return ZV_OUT_OF_MEMORY;
  }
}

}  // namespace zarvel::api
