// Small user-interface services: the screen-wide cursor, the clipboard and movable memory blocks.
#include "ui.h"

#include "codec.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

bool haveGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Bytes held by all live memory blocks, and the test limit on that total (0: none).
std::atomic<std::size_t> g_bytesHeld{0};
std::atomic<std::size_t> g_allocationLimit{0};

// Adds `bytes` to the total held unless that would pass the test limit.
bool reserveBytes(std::size_t bytes)
{
    std::size_t held = g_bytesHeld.load();
    for (;;) {
        const std::size_t limit = g_allocationLimit.load();
        if (limit != 0 && (held > limit || bytes > limit - held))
            return false;
        if (g_bytesHeld.compare_exchange_weak(held, held + bytes))
            return true;
    }
}

void releaseBytes(std::size_t bytes)
{
    g_bytesHeld.fetch_sub(bytes);
}

// calloc and realloc may answer a zero size with null; a block always has storage of its own.
std::size_t storageSize(std::size_t size)
{
    return size == 0 ? 1 : size;
}

} // namespace

void setWaitCursor()
{
    if (!haveGuiApplication())
        return;
    // Replace rather than push, so any number of waits is undone by one arrow.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void setArrowCursor()
{
    if (!haveGuiApplication())
        return;
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

bool waitCursorShown()
{
    if (!haveGuiApplication())
        return false;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

bool setClipboardText(const QByteArray& cp1252)
{
    if (!haveGuiApplication())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(fromCp1252(cp1252));
    return true;
}

QByteArray clipboardText()
{
    if (!haveGuiApplication())
        return {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return {};
    return toCp1252(clipboard->text());
}

std::unique_ptr<MemoryBlock> MemoryBlock::allocate(std::size_t size)
{
    if (!reserveBytes(size))
        return nullptr;
    char* data = static_cast<char*>(std::calloc(storageSize(size), 1));
    if (!data) {
        releaseBytes(size);
        return nullptr;
    }
    std::unique_ptr<MemoryBlock> block(new (std::nothrow) MemoryBlock(data, size));
    if (!block) {
        std::free(data);
        releaseBytes(size);
    }
    return block;
}

MemoryBlock::~MemoryBlock()
{
    std::free(m_data);
    releaseBytes(m_size);
}

bool MemoryBlock::resize(std::size_t size)
{
    if (size == m_size)
        return true;
    const bool grows = size > m_size;
    if (grows && !reserveBytes(size - m_size))
        return false;
    char* data = static_cast<char*>(std::realloc(m_data, storageSize(size)));
    if (!data) {
        if (grows)
            releaseBytes(size - m_size);
        return false;
    }
    if (grows)
        std::memset(data + m_size, 0, size - m_size);
    else
        releaseBytes(m_size - size);
    m_data = data;
    m_size = size;
    return true;
}

void MemoryBlock::setAllocationLimitForTesting(std::size_t bytes)
{
    g_allocationLimit.store(bytes);
}

} // namespace platform
