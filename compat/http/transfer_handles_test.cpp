#include "compat/http/transfer_handles.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

namespace compat::http {
namespace {

// The idle handles a forked child inherits hold its parent's connections: the child's requests get handles of
// their own, and the parent's stay idle for the parent.
TEST(TransferHandles, AForkedChildTakesNoneOfItsParentsIdleConnections) {
    const std::string key = "https://127.0.0.1:1/forked-child";
    std::unique_ptr<TransferHandles> handles = TakeTransferHandles(key);
    const TransferHandles* const parents = handles.get();
    ReturnTransferHandles(key, std::move(handles));
    const int child = compat::thread::testing::RunInForkedChild([&key, parents] {
        const std::unique_ptr<TransferHandles> taken = TakeTransferHandles(key);
        return taken != nullptr && taken.get() != parents ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
    std::unique_ptr<TransferHandles> again = TakeTransferHandles(key);
    EXPECT_EQ(again.get(), parents);
}

}  // namespace
}  // namespace compat::http
