/*
 * Drives a real client channel from a test thread and records what happens on it. Connect starts
 * the channel; OnSetup then adds a ProbeHandler at its end, which collects incoming bytes, while
 * Write sends bytes out through a task scheduled on the channel. Callbacks and the test share the
 * results under mutex_, and changed_ wakes the waiting calls. Write needs a successful
 * WaitForSetup first, since the slot and the channel are set during setup.
 */
#include "runtime/io/testing/channel_probe.h"

#include <chrono>
#include <cstring>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"

namespace runtime_testing {

namespace {

// Limits the waits below, so a channel that makes no progress fails a test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

}  // namespace

// The last handler of the probe's channel.
struct ProbeHandler {
    // Embedded here, with impl pointing back at the ProbeHandler, so the static functions can find
    // the object and Destroy can delete it.
    zuro_channel_handler handler{};
    ChannelProbe* probe = nullptr;

    // Stores the bytes, wakes the waiting test, frees the message and reopens the window. On
    // success the message belongs to this handler, so it must be released here.
    static int ProcessRead(zuro_channel_handler* handler, zuro_channel_slot* slot, zuro_io_message* message) {
        auto* self = static_cast<ProbeHandler*>(handler->impl);
        {
            std::lock_guard<std::mutex> lock(self->probe->mutex_);
            self->probe->data_.append(reinterpret_cast<const char*>(message->message_data.buffer),
                                      message->message_data.len);
        }
        self->probe->changed_.notify_all();
        // Saved first, because the message is gone after the release and the window still needs
        // the length.
        size_t consumed = message->message_data.len;
        zuro_mem_release(message->allocator, message);
        // Gives back what was consumed; otherwise the 65536-byte initial window would run down and
        // reading would stop.
        zuro_channel_slot_increment_read_window(slot, consumed);
        return ZURO_OP_SUCCESS;
    }
    static int Shutdown(zuro_channel_handler*, zuro_channel_slot* slot, zuro_channel_direction dir, int error,
                        bool free_scarce) {
        return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error, free_scarce);
    }
    static size_t InitialWindow(zuro_channel_handler*) { return 65536; }
    static size_t Overhead(zuro_channel_handler*) { return 0; }
    static void Destroy(zuro_channel_handler* handler) { delete static_cast<ProbeHandler*>(handler->impl); }
};

namespace {

// The entries are positional, so their order must follow the vtable's declaration.
const zuro_channel_handler_vtable kProbeVtable = {
    ProbeHandler::ProcessRead, nullptr, nullptr, ProbeHandler::Shutdown, ProbeHandler::InitialWindow,
    ProbeHandler::Overhead,    ProbeHandler::Destroy, nullptr, nullptr, nullptr,
};

struct WriteTask {
    zuro_channel_task task{};
    zuro_channel_slot* slot = nullptr;
    std::string bytes;
};

// Runs as a channel task and owns the WriteTask, which it deletes whether the task ran or was
// cancelled. A cancelled task sends nothing.
void RunWrite(zuro_channel_task*, void* arg, zuro_task_status status) {
    auto* write = static_cast<WriteTask*>(arg);
    if (status == ZURO_TASK_STATUS_RUN_READY) {
        size_t offset = 0;
        while (offset < write->bytes.size()) {
            zuro_io_message* message = zuro_channel_acquire_message_from_pool(
                write->slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, write->bytes.size() - offset);
            // A message may hold less than was asked for, so the loop sends pieces. If 100 bytes
            // met messages of 60, they would go out as 60 and then 40.
            size_t piece = std::min(message->message_data.capacity, write->bytes.size() - offset);
            std::memcpy(message->message_data.buffer, write->bytes.data() + offset, piece);
            message->message_data.len = piece;
            offset += piece;
            if (zuro_channel_slot_send_message(write->slot, message, ZURO_CHANNEL_DIR_WRITE)) {
                // A failed send leaves the message with the sender, so it is released here, and
                // the remaining bytes are dropped.
                zuro_mem_release(message->allocator, message);
                break;
            }
        }
    }
    delete write;
}

}  // namespace

ChannelProbe::ChannelProbe() = default;

ChannelProbe::~ChannelProbe() {
    // The shutdown callback writes into this object, so an open channel is shut down and waited
    // for before the members go. The hold is released last because the channel is used until then.
    if (channel_ != nullptr && !shutdown_done_) {
        zuro_channel_shutdown(channel_, 0);
        WaitForShutdown();
    }
    if (held_) zuro_channel_release_hold(channel_);
}

// Returns whether the attempt was started, not whether it connected; that outcome reaches OnSetup
// and is read with WaitForSetup. A starter_, when set, replaces the usual bootstrap call and gets
// the same options.
bool ChannelProbe::Connect(const std::string& host, uint16_t port, const zuro_tls_connection_options* tls,
                           zuro_socket_domain domain) {
    zuro_socket_options socket_options{};
    socket_options.type = ZURO_SOCKET_STREAM;
    socket_options.domain = domain;
    socket_options.connect_timeout_ms = 3000;
    zuro_socket_channel_bootstrap_options options{};
    options.bootstrap = stack_.Bootstrap();
    options.host_name = host.c_str();
    options.port = port;
    options.socket_options = &socket_options;
    options.tls_options = tls;
    options.l4_proxy_options = l4_proxy_;
    options.setup_callback = OnSetup;
    options.shutdown_callback = OnShutdown;
    options.user_data = this;
    int result = starter_ ? starter_(&options) : zuro_client_bootstrap_new_socket_channel(&options);
    return result == ZURO_OP_SUCCESS;
}

// Does its work on the channel first and publishes the results under the lock at the end, so a
// test woken by setup_done_ finds the handler installed and slot_ set. On an error the channel
// part is skipped.
void ChannelProbe::OnSetup(zuro_client_bootstrap*, int error, zuro_channel* channel, void* user_data) {
    auto* probe = static_cast<ChannelProbe*>(user_data);
    std::string protocol;
    if (error == 0) {
        zuro_channel_slot* last = zuro_channel_get_first_slot(channel);
        while (last->adj_right != nullptr) last = last->adj_right;
        // Taken now: the handler goes with the channel, which the peer may end before the test asks.
        if (last->handler != nullptr && zuro_channel_handler_is_tls(last->handler)) {
            zuro_byte_buf negotiated = zuro_tls_handler_protocol(last->handler);
            protocol.assign(reinterpret_cast<const char*>(negotiated.buffer), negotiated.len);
        }
        // Placed after the present last slot, so with TLS in the channel the probe receives
        // decrypted data and its writes pass through the TLS handler.
        zuro_channel_slot* slot = zuro_channel_slot_new(channel);
        zuro_channel_slot_insert_end(channel, slot);
        auto* handler = new ProbeHandler();
        handler->probe = probe;
        handler->handler.vtable = &kProbeVtable;
        handler->handler.alloc = zuro_default_allocator();
        handler->handler.impl = handler;
        zuro_channel_slot_set_handler(slot, &handler->handler);
        probe->slot_ = slot;
        // Kept until the probe goes, so that a write asked for after the peer ended the channel finds it.
        zuro_channel_acquire_hold(channel);
        probe->held_ = true;
        // Comes after the handler is in place, so that bytes which are already waiting have
        // somewhere to go.
        zuro_channel_trigger_read(channel);
    }
    std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->protocol_ = protocol;
    probe->channel_ = channel;
    probe->setup_done_ = true;
    // Counted, not just flagged, so a test can show that the callback ran once.
    probe->setup_count_ += 1;
    probe->setup_thread_ = std::this_thread::get_id();
    probe->setup_error_ = error;
    probe->changed_.notify_all();
}

void ChannelProbe::OnShutdown(zuro_client_bootstrap*, int error, zuro_channel*, void* user_data) {
    auto* probe = static_cast<ChannelProbe*>(user_data);
    std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->shutdown_done_ = true;
    probe->shutdown_error_ = error;
    probe->changed_.notify_all();
}

// Gives the setup error, 0 on success, or -1 when the wait ran out.
int ChannelProbe::WaitForSetup() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kWait, [&] { return setup_done_; })) return -1;
    return setup_error_;
}

int ChannelProbe::SetupCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return setup_count_;
}

std::thread::id ChannelProbe::SetupThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return setup_thread_;
}

// Copies the bytes into a task instead of sending them here, because the caller is on the test's
// thread and the slot is to be used from the channel's. RunWrite frees the task.
void ChannelProbe::Write(const std::string& bytes) {
    auto* write = new WriteTask();
    write->slot = slot_;
    write->bytes = bytes;
    zuro_channel_task_init(&write->task, RunWrite, write, "probe_write");
    zuro_channel_schedule_task_now(channel_, &write->task);
}

std::string ChannelProbe::WaitForData(const std::string& contains) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Shutdown also ends the wait, as no more data will come. The text may therefore lack what was
    // asked for, after a shutdown or a timeout, and the caller has to check it.
    changed_.wait_for(lock, kWait, [&] { return data_.find(contains) != std::string::npos || shutdown_done_; });
    return data_;
}

int ChannelProbe::WaitForShutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kWait, [&] { return shutdown_done_; })) return -1;
    return shutdown_error_;
}

std::string ChannelProbe::Protocol() {
    std::lock_guard<std::mutex> lock(mutex_);
    return protocol_;
}

}  // namespace runtime_testing
