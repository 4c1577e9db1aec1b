#include "compat/poller/poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

struct compat_poller {
    int epoll_fd = -1;
    int wake_fd = -1;
    std::vector<epoll_event> events;
};

namespace {

uint32_t ToEpoll(int events) {
    uint32_t result = EPOLLET | EPOLLRDHUP;
    if (events & COMPAT_POLLER_READABLE) result |= EPOLLIN;
    if (events & COMPAT_POLLER_WRITABLE) result |= EPOLLOUT;
    return result;
}

int FromEpoll(uint32_t events) {
    int result = 0;
    if (events & EPOLLIN) result |= COMPAT_POLLER_READABLE;
    if (events & EPOLLOUT) result |= COMPAT_POLLER_WRITABLE;
    if (events & (EPOLLHUP | EPOLLRDHUP)) result |= COMPAT_POLLER_HANG_UP;
    if (events & EPOLLERR) result |= COMPAT_POLLER_ERROR;
    return result;
}

}  // namespace

extern "C" struct compat_poller* compat_poller_new(void) {
    auto* poller = new (std::nothrow) compat_poller();
    if (poller == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    poller->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    poller->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN | EPOLLET;
    wake.data.ptr = nullptr;
    if (poller->epoll_fd < 0 || poller->wake_fd < 0 ||
        epoll_ctl(poller->epoll_fd, EPOLL_CTL_ADD, poller->wake_fd, &wake) != 0) {
        int saved = errno;
        compat_poller_destroy(poller);
        errno = saved;
        return nullptr;
    }
    return poller;
}

extern "C" void compat_poller_destroy(struct compat_poller* poller) {
    if (poller == nullptr) return;
    if (poller->wake_fd >= 0) close(poller->wake_fd);
    if (poller->epoll_fd >= 0) close(poller->epoll_fd);
    delete poller;
}

extern "C" int compat_poller_add(struct compat_poller* poller, int fd, int events, void* user_data) {
    epoll_event event{};
    event.events = ToEpoll(events);
    event.data.ptr = user_data;
    return epoll_ctl(poller->epoll_fd, EPOLL_CTL_ADD, fd, &event);
}

extern "C" int compat_poller_remove(struct compat_poller* poller, int fd) {
    epoll_event unused{};
    return epoll_ctl(poller->epoll_fd, EPOLL_CTL_DEL, fd, &unused);
}

extern "C" int compat_poller_wait(struct compat_poller* poller, struct compat_poller_ready* ready, int capacity,
                                  int timeout_ms) {
    if (capacity <= 0) return 0;
    poller->events.resize(static_cast<size_t>(capacity));
    int count = epoll_wait(poller->epoll_fd, poller->events.data(), capacity, timeout_ms);
    if (count < 0) return 0;
    for (int i = 0; i < count; ++i) {
        const epoll_event& event = poller->events[static_cast<size_t>(i)];
        if (event.data.ptr == nullptr) {
            uint64_t drained = 0;
            while (read(poller->wake_fd, &drained, sizeof(drained)) > 0) {
            }
        }
        ready[i].user_data = event.data.ptr;
        ready[i].events = FromEpoll(event.events);
    }
    return count;
}

extern "C" void compat_poller_wake(struct compat_poller* poller) {
    uint64_t one = 1;
    // A full counter already guarantees a wake-up; nothing to do on failure.
    ssize_t written = write(poller->wake_fd, &one, sizeof(one));
    (void)written;
}
