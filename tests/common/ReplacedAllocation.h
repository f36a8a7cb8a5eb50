#pragma once
// Replaces the program's global allocation functions, so that a test can count the requests its
// code makes on a thread and fail the n-th one on demand. Replacements cannot be inline: include
// this in exactly one source of a program of its own.

#include <cstdlib>
#include <new>

namespace ReplacedAllocation {

// Requests made on this thread so far.
inline thread_local long requests = 0;
// 0: never fail; n: the n-th request from now on this thread fails, once.
inline thread_local long failCountdown = 0;

inline void* Allocate(std::size_t size)
{
    ++requests;
    if (failCountdown > 0 && --failCountdown == 0) {
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace ReplacedAllocation

void* operator new(std::size_t size)
{
    return ReplacedAllocation::Allocate(size);
}
void* operator new[](std::size_t size)
{
    return ReplacedAllocation::Allocate(size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
