#include "src/lib/odbc_handles/handle_call_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Admission = HandleCallGate::Admission;

// A gate closes only with exactly the free's own calls inside; once closed it admits nothing, and reopened it
// admits again.
TEST(HandleCallGate, ClosesOnlyWithNoOtherCallInside) {
    HandleCallGate& gate = HandleCallGate::Acquire();
    const uint64_t generation = gate.Generation();
    ASSERT_EQ(Admission::kAdmitted, gate.Enter(generation));
    EXPECT_FALSE(gate.Close(0)) << "a call is inside";
    ASSERT_EQ(Admission::kAdmitted, gate.Enter(generation));
    EXPECT_FALSE(gate.Close(1)) << "another call is inside beside the free's own";
    gate.Leave();
    ASSERT_TRUE(gate.Close(1));
    EXPECT_EQ(Admission::kClosing, gate.Enter(generation));
    gate.Reopen();
    ASSERT_EQ(Admission::kAdmitted, gate.Enter(generation));
    gate.Leave();
    gate.Leave();
    ASSERT_TRUE(gate.Close(0));
    gate.Retire();
}

// A call that meets a closing gate waits until the free either gives up or goes through; in the second case
// the handle is gone for it.
TEST(HandleCallGate, ACallThatMeetsAFreeWaitsForItsOutcome) {
    for (const bool goes_through : {false, true}) {
        HandleCallGate& gate = HandleCallGate::Acquire();
        const uint64_t generation = gate.Generation();
        ASSERT_TRUE(gate.Close(0));
        ASSERT_EQ(Admission::kClosing, gate.Enter(generation));
        std::atomic<bool> waited{false};
        std::thread caller([&] {
            gate.WaitWhileClosing(generation);
            waited = true;
        });
        // The caller cannot get past the closed gate, however long it is given.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(waited);
        if (goes_through) {
            gate.Retire();
        } else {
            gate.Reopen();
        }
        caller.join();
        EXPECT_EQ(goes_through ? Admission::kGone : Admission::kAdmitted, gate.Enter(generation));
        if (!goes_through) {
            gate.Leave();
            ASSERT_TRUE(gate.Close(0));
            gate.Retire();
        }
    }
}

// A handle destroyed while a refused caller is still inside its gate (it came with the handle's value and has
// not yet left): the gate serves no new handle before that caller has left, so that a new handle's free is not
// refused for a call on the old one.
TEST(HandleCallGate, ARetiredGateServesANewHandleOnlyOnceItsLastCallHasLeft) {
    HandleCallGate& gate = HandleCallGate::Acquire();
    const uint64_t generation = gate.Generation();
    ASSERT_EQ(Admission::kAdmitted, gate.Enter(generation));
    gate.Retire();
    EXPECT_EQ(Admission::kGone, gate.Enter(generation));
    HandleCallGate& while_inside = HandleCallGate::Acquire();
    EXPECT_NE(&gate, &while_inside);
    gate.Leave();
    // The gates no handle holds are taken last in, first out: the one just given back comes first.
    HandleCallGate& after = HandleCallGate::Acquire();
    EXPECT_EQ(&gate, &after);
    EXPECT_NE(generation, after.Generation());
    EXPECT_TRUE(after.Close(0)) << "nothing of the old handle is left inside";
    after.Retire();
    ASSERT_TRUE(while_inside.Close(0));
    while_inside.Retire();
}

}  // namespace
