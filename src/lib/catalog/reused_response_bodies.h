#pragma once

#include "sdk/core/utils/stream/response_stream.h"

namespace compat::http {
class KeptBuffers;
}

// Response bodies of the catalog's service calls, read into strings kept from one call to the next.
//
// A listing is read page by page, and each page's reply (tens of kilobytes) used to come into a new string
// that grew by doubling and was freed once parsed: heap churn that made the C library grow the heap and give
// it back to the system for every page (see compat/http/kept_buffers.h). A body string kept for the next
// reply stays allocated, and a reply that fits is read straight into it. The body is still a plain
// std::stringbuf, so it is parsed in place and counted against the in-memory reply limit like any other.
namespace lumara::catalog {

// Each stream made takes a kept string (or a new one) and hands it back, emptied, when the response that
// owns the stream is destroyed.
Zuro::Utils::Stream::ResponseStreamFactory ReusedResponseBodies();

// The strings kept between the catalog's replies.
compat::http::KeptBuffers& CatalogResponseBodies();

}  // namespace lumara::catalog
