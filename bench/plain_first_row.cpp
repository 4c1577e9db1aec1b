// The yardstick of odbc_harness's first-row run: the requests our driver sends from SQLDriverConnect to the
// first row of SELECT 1 on the default work group (the group's description, the query, its state, its result
// as the Arrow stream), sent by a plain HTTPS client (libcurl with its built-in SigV4) over a new connection
// in a new process. It prints its figures in odbc_harness's form. The connection string comes from
// LUMARA_BENCH_CONNECTION, as for the driver (scripts/bench-peers.sh sets it).

#include "process_clock.h"
#include "signed_service_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <exception>

using bench::CpuSeconds;
using bench::WallSeconds;

int main() {
    const double wall_start = WallSeconds();
    if (bench::BaseConnection().empty()) {
        std::fprintf(stderr, "plain_first_row: LUMARA_BENCH_CONNECTION is not set\n");
        return 2;
    }
    const double cpu_at_start = CpuSeconds();
    try {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        {
            bench::SignedServiceClient client(";Workgroup=primary");
            client.DescribeWorkGroup();
            client.ReadArrowStream(client.RunQuery("SELECT 1"));
        }
        const double cpu = CpuSeconds();
        std::printf("mode=plain-first-row first_row_cpu_ms=%.2f process_cpu_ms=%.2f first_row_wall_ms=%.2f\n",
                    (cpu - cpu_at_start) * 1e3, cpu * 1e3, (WallSeconds() - wall_start) * 1e3);
        curl_global_cleanup();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plain_first_row: %s\n", error.what());
        return 1;
    }
    return 0;
}
