// The yardstick of odbc_harness's small-queries run: the requests our driver sends for each SELECT 1 on an
// open connection (the query, its state, its result as the Arrow stream), sent COUNT times by a plain HTTPS
// client (libcurl with its built-in SigV4) over one kept connection. It prints its figures in odbc_harness's
// form. The connection string, with the work group of the Arrow stream, comes from LUMARA_BENCH_CONNECTION.
//
//   plain_small_queries COUNT

#include "process_clock.h"
#include "signed_service_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

using bench::CpuSeconds;
using bench::WallSeconds;

int main(int argc, char** argv) {
    const int count = argc == 2 ? std::atoi(argv[1]) : 0;
    if (count <= 0 || bench::BaseConnection().empty()) {
        std::fprintf(stderr, "usage: LUMARA_BENCH_CONNECTION=... plain_small_queries COUNT\n");
        return 2;
    }
    try {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        {
            bench::SignedServiceClient client;
            // The connection is made, and the library warmed up, before the figures start.
            client.ReadArrowStream(client.RunQuery("SELECT 1"));
            const double cpu_start = CpuSeconds();
            const double wall_start = WallSeconds();
            for (int query = 0; query < count; ++query) client.ReadArrowStream(client.RunQuery("SELECT 1"));
            std::printf("mode=plain-small-queries queries=%d cpu_ms_per_query=%.3f wall_ms_per_query=%.3f\n", count,
                        (CpuSeconds() - cpu_start) * 1e3 / count, (WallSeconds() - wall_start) * 1e3 / count);
        }
        curl_global_cleanup();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plain_small_queries: %s\n", error.what());
        return 1;
    }
    return 0;
}
