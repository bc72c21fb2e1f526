// Small user-interface services: the screen-wide cursor, the clipboard, movable memory blocks.
#pragma once

#include "platform_export.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace platform {

// The screen-wide cursor. Setting it does not stack: one arrow call undoes any number of wait calls
// (and removes any override cursor set elsewhere). Without a QGuiApplication these do nothing.
PLATFORM_EXPORT void setWaitCursor();
PLATFORM_EXPORT void setArrowCursor();
PLATFORM_EXPORT bool waitCursorShown();

// Shows the wait cursor for its lifetime and restores the arrow on every path out of the scope.
class PLATFORM_EXPORT WaitCursor
{
public:
    WaitCursor() { setWaitCursor(); }
    ~WaitCursor() { setArrowCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Clipboard text in Windows-1252 bytes (record text). Setting fails only without a QGuiApplication;
// reading gives empty bytes when the clipboard holds no text, and '?' for characters the code page
// lacks.
PLATFORM_EXPORT bool setClipboardText(const QByteArray& cp1252);
PLATFORM_EXPORT QByteArray clipboardText();

// A movable global memory block: zero-filled, size known, freed by its owner.
class PLATFORM_EXPORT MemoryBlock
{
public:
    // Null when the memory cannot be had (never throws). A size of 0 gives an empty block. The caller
    // owns the block; destruction frees it.
    static std::unique_ptr<MemoryBlock> allocate(std::size_t size);
    ~MemoryBlock();
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Grows or shrinks the block, keeping its bytes; new bytes are zero. False (block unchanged)
    // when the memory cannot be had.
    bool resize(std::size_t size);

    // Test seam: allocations and growth beyond this many bytes in all fail; 0 lifts the limit.
    static void setAllocationLimitForTesting(std::size_t bytes);

private:
    MemoryBlock(char* data, std::size_t size) : m_data(data), m_size(size) {}
    char* m_data;
    std::size_t m_size;
};

} // namespace platform
