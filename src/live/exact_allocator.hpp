// An allocator that takes an operation's memory at its own size.
//
// Asio keeps a few freed operation blocks per thread and hands them to the
// next operation that fits, whatever their size: the wait an idle live socket
// keeps pending for hours would hold a block left by the handshake's far
// larger write (hundreds of bytes more, in every socket). Bound to such a
// wait's handler (asio::bind_allocator), it gets a block of its own size.
#pragma once

#include <cstddef>
#include <new>

namespace vorn::live {

template <class T> struct ExactAllocator {
    using value_type = T;

    ExactAllocator() = default;
    template <class U> ExactAllocator(const ExactAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t) noexcept { ::operator delete(memory); }

    template <class U> bool operator==(const ExactAllocator<U>&) const noexcept { return true; }
};

}  // namespace vorn::live
