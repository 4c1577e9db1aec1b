#pragma once

#include "src/lib/service_clients/byte_source.h"

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// A byte source over the body stream of one SDK response. The owner (the whole SDK outcome) keeps the
// stream alive exactly as long as the source.
class SdkResponseByteSource : public lumara::IByteSource {
public:
    SdkResponseByteSource(std::shared_ptr<void> owner, std::istream& body);

    // A source over the body of an outcome it takes over.
    template <typename Outcome, typename BodyOf>
    static std::shared_ptr<SdkResponseByteSource> Over(Outcome&& outcome, BodyOf&& body_of) {
        auto owned = std::make_shared<std::decay_t<Outcome>>(std::forward<Outcome>(outcome));
        std::istream& body = body_of(*owned);
        return std::make_shared<SdkResponseByteSource>(std::move(owned), body);
    }

    lumara::ByteSourceReadResult Read(int64_t count, void* buffer) override;
    void Close() override { closed_ = true; }
    bool IsClosed() const override { return closed_; }
    void Interrupt() override {
        if (interrupt_) interrupt_();
    }

    // How a read waiting on a body that arrives while it is read is ended from another thread; set before
    // the source is shared.
    void SetInterrupt(std::function<void()> interrupt) { interrupt_ = std::move(interrupt); }
    // Why a read failed, for a body that can tell (one that arrives while it is read); set before the source is
    // shared.
    void SetBreakReason(std::function<std::string()> reason) { break_reason_ = std::move(reason); }

private:
    std::shared_ptr<void> owner_;
    std::istream& body_;
    std::function<void()> interrupt_;
    std::function<std::string()> break_reason_;
    bool closed_ = false;
};
