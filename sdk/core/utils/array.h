#pragma once

#include "sdk/core/memory/zuro_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Zuro::Utils {

// An owning array whose storage comes from the SDK allocator. Capacity and length are equal after every
// constructor; SetLength shortens the in-use part (the hash classes fill a buffer, then set the digest
// length). Byte elements are left uninitialised at construction; other element types are
// default-constructed.
template <typename T>
class Array {
public:
    explicit Array(std::size_t arraySize = 0) : m_capacity(arraySize), m_length(arraySize) {
        if (arraySize > 0) m_data = Allocate(arraySize);
    }

    // The caller passes a non-null source whenever arraySize > 0.
    Array(const T* arrayToCopy, std::size_t arraySize) : m_capacity(arraySize), m_length(arraySize) {
        if (arrayToCopy != nullptr && arraySize > 0) {
            m_data = Allocate(arraySize);
            std::copy(arrayToCopy, arrayToCopy + arraySize, m_data);
        }
    }

    Array(const Array& other) : m_capacity(other.m_capacity), m_length(other.m_length) {
        if (m_capacity > 0) {
            m_data = Allocate(m_capacity);
            if (other.m_data != nullptr) std::copy(other.m_data, other.m_data + m_capacity, m_data);
        }
    }

    Array(Array&& other) noexcept
        : m_capacity(std::exchange(other.m_capacity, 0)),
          m_length(std::exchange(other.m_length, 0)),
          m_data(std::exchange(other.m_data, nullptr)) {}

    Array& operator=(const Array& other) {
        if (this != &other) {
            Array copy(other);
            Swap(copy);
        }
        return *this;
    }

    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            Array taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }

    virtual ~Array() { Release(m_data, m_capacity); }

    bool operator==(const Array& other) const {
        if (m_length != other.m_length) return false;
        for (std::size_t i = 0; i < m_length; ++i) {
            if (!(m_data[i] == other.m_data[i])) return false;
        }
        return true;
    }
    bool operator!=(const Array& other) const { return !(*this == other); }

    T& operator[](std::size_t index) { return m_data[index]; }
    const T& operator[](std::size_t index) const { return m_data[index]; }
    T& GetItem(std::size_t index) { return m_data[index]; }
    const T& GetItem(std::size_t index) const { return m_data[index]; }

    std::size_t GetLength() const { return m_length; }
    std::size_t GetSize() const { return m_capacity; }
    T* GetUnderlyingData() const { return m_data; }

    // Never grows past the capacity.
    void SetLength(std::size_t length) { m_length = std::min(length, m_capacity); }

protected:
    void Swap(Array& other) noexcept {
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_length, other.m_length);
        std::swap(m_data, other.m_data);
    }

    std::size_t m_capacity = 0;
    std::size_t m_length = 0;
    T* m_data = nullptr;

private:
    static T* Allocate(std::size_t count) {
        void* block = Zuro::Malloc("Zuro::Array", sizeof(T) * count);
        if (block == nullptr) throw std::bad_alloc();
        T* elements = static_cast<T*>(block);
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            std::size_t built = 0;
            try {
                for (; built < count; ++built) new (elements + built) T();
            } catch (...) {
                Release(elements, built);
                throw;
            }
        }
        return elements;
    }

    static void Release(T* elements, std::size_t count) noexcept {
        if (elements == nullptr) return;
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::size_t i = 0; i < count; ++i) elements[i].~T();
        }
        Zuro::Free(elements);
    }
};

using ByteBuffer = Array<unsigned char>;

// Writes zero to each byte in a way the compiler may not drop.
void SecureMemClear(unsigned char* data, std::size_t length);

// A byte buffer for key material: its bytes are overwritten with zero before the storage is released.
class CryptoBuffer : public ByteBuffer {
public:
    explicit CryptoBuffer(std::size_t arraySize = 0) : ByteBuffer(arraySize) {}
    CryptoBuffer(const unsigned char* arrayToCopy, std::size_t arraySize) : ByteBuffer(arrayToCopy, arraySize) {}
    CryptoBuffer(const CryptoBuffer& other) = default;
    CryptoBuffer(CryptoBuffer&& other) noexcept : ByteBuffer(std::move(other)) {}
    explicit CryptoBuffer(const ByteBuffer& other) : ByteBuffer(other) {}
    explicit CryptoBuffer(ByteBuffer&& other) noexcept : ByteBuffer(std::move(other)) {}

    CryptoBuffer& operator=(const CryptoBuffer& other) {
        if (this != &other) {
            CryptoBuffer copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    CryptoBuffer& operator=(CryptoBuffer&& other) noexcept {
        if (this != &other) {
            Zero();
            CryptoBuffer taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }

    ~CryptoBuffer() override { Zero(); }

    void Zero() {
        if (m_data != nullptr) SecureMemClear(m_data, m_capacity);
    }
};

}  // namespace Zuro::Utils
