// A baseline for the benchmarks: request/reply round trips over a raw
// Unix-domain SOCK_SEQPACKET socket pair between this process and a child that
// answers every request with a reply of a fixed size.
#pragma once

#include <cstddef>

namespace zarvel::host {

// Runs COUNT round trips of a REQUEST_BYTES request and a REPLY_BYTES reply and
// returns the seconds they took, or a negative value when the child could not be
// started or a round trip failed.
double MeasureSocketPairRoundTrips(int count, size_t request_bytes, size_t reply_bytes);

}  // namespace zarvel::host
