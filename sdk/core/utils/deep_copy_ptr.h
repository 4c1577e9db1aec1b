#pragma once

#include <memory>
#include <utility>

namespace Zuro::Utils {

// An owning pointer whose copies copy the object it holds. Model shapes that hold each other in a cycle (a
// table's status holds the table as a pending change would make it) keep their links through it, so that
// a copy never shares anything with its source and ownership stays a tree: an edit of a copy leaves the
// source as it was, and a shape put into its own descendant holds a copy, never itself.
template <typename T>
class DeepCopyPtr {
public:
    DeepCopyPtr() = default;
    DeepCopyPtr(const DeepCopyPtr& other) : m_object(other.m_object ? std::make_unique<T>(*other.m_object) : nullptr) {}
    DeepCopyPtr(DeepCopyPtr&& other) noexcept = default;
    ~DeepCopyPtr() = default;

    // The copy is made before the held object goes, so the source may lie inside it.
    DeepCopyPtr& operator=(const DeepCopyPtr& other) {
        if (this != &other) m_object = other.m_object ? std::make_unique<T>(*other.m_object) : nullptr;
        return *this;
    }
    DeepCopyPtr& operator=(DeepCopyPtr&& other) noexcept = default;

    // Replaces the held object with a new one built from the arguments.
    template <typename... Args>
    T& Emplace(Args&&... args) {
        m_object = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_object;
    }

    // Constness reaches the held object, as it would a member held by value.
    const T* get() const { return m_object.get(); }
    T* get() { return m_object.get(); }
    const T& operator*() const { return *m_object; }
    T& operator*() { return *m_object; }
    const T* operator->() const { return m_object.get(); }
    T* operator->() { return m_object.get(); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    std::unique_ptr<T> m_object;
};

}  // namespace Zuro::Utils
