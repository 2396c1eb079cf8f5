#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The one allocation convention: every object and buffer of the synthesiser
// comes from zero-filled blocks, and every size that comes from song data goes
// through ArrayBytes so an oversized request fails instead of wrapping.

constexpr uint32_t FailedSize = 0xFFFFFFFFu;

// A zero-filled block of byteCount bytes, or null. FailedSize is never met.
void* AllocZeroed(uint32_t byteCount);
void FreeBlock(void* block);

// count * elementSize, or FailedSize when the product does not fit in 32 bits.
uint32_t ArrayBytes(uint32_t count, uint32_t elementSize);

// An array of elementCount T, zero-filled, or null.
template <class T>
T* AllocArray(int32_t elementCount)
{
    return static_cast<T*>(AllocZeroed(ArrayBytes(static_cast<uint32_t>(elementCount), sizeof(T))));
}

// One object constructed on a zero-filled block; null (and no constructor run)
// when the block cannot be had.
template <class T, class... Args>
T* CreateZeroed(Args&&... args)
{
    void* block = AllocZeroed(sizeof(T));
    if (block == nullptr)
        return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void DestroyZeroed(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeBlock(object);
}

// An array of objects that need teardown, designated by its first element, with
// its signed 32-bit element count stored immediately in front of it. The header
// is padded to the element's alignment so the elements stay aligned.
template <class T>
class CountedArray {
public:
    static T* create(int32_t count)
    {
        T* first = allocate(count);
        if (first == nullptr)
            return nullptr;
        *countField(first) = count;
        for (int32_t i = 0; i < count; ++i)
            new (first + i) T();
        return first;
    }

    static int32_t count(const T* first) { return first == nullptr ? 0 : *countField(first); }

    // As create, with room behind the count elements for room in all (room
    // at least count), where resize constructs more without moving any.
    static T* createWithRoom(int32_t count, int32_t room)
    {
        T* first = allocate(room);
        if (first != nullptr)
            resize(first, count);
        return first;
    }

    // Tears down the last elements, or constructs new ones behind them, until
    // count are there; the others stay where they are. Within the room
    // createWithRoom gave.
    static void resize(T* first, int32_t count)
    {
        int32_t& elements = *countField(first);
        while (elements > count)
            first[--elements].~T();
        for (; elements < count; ++elements)
            new (first + elements) T();
    }

    // Tears the elements down from the last to the first, then frees the block.
    static void destroy(T* first)
    {
        if (first == nullptr)
            return;
        for (int32_t i = count(first) - 1; i >= 0; --i)
            first[i].~T();
        FreeBlock(reinterpret_cast<unsigned char*>(first) - HeaderBytes);
    }

private:
    static constexpr uint32_t HeaderBytes = alignof(T) > sizeof(int32_t) ? alignof(T) : sizeof(int32_t);

    // A zero-filled block for the header and room elements, none of them
    // constructed yet: its first element, or null.
    static T* allocate(int32_t room)
    {
        const uint32_t bytes = ArrayBytes(static_cast<uint32_t>(room), sizeof(T));
        const uint32_t total = bytes > FailedSize - HeaderBytes ? FailedSize : bytes + HeaderBytes;
        auto* block = static_cast<unsigned char*>(AllocZeroed(total));
        return block != nullptr ? reinterpret_cast<T*>(block + HeaderBytes) : nullptr;
    }

    static int32_t* countField(const T* first)
    {
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<T*>(first));
        return reinterpret_cast<int32_t*>(bytes - sizeof(int32_t));
    }
};
