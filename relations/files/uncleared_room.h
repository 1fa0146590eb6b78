#pragma once
// Room that is written before it is read: a vector of it is not cleared
// when it grows (millions of entries would be cleared only to be
// overwritten), so its pages are first touched by whichever thread fills
// them.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tarvo::rel {

template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using UnclearedVector = std::vector<T, UnclearedAllocator<T>>;

}  // namespace tarvo::rel
