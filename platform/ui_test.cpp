// Small user-interface services: cursor, Windows-1252 clipboard and memory blocks.
#include "ui.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace platform;

namespace {

bool allZero(const char* data, std::size_t from, std::size_t to)
{
    return std::all_of(data + from, data + to, [](char c) { return c == 0; });
}

// Lifts the memory test limit at the end of a test, whatever happens in it.
struct AllocationLimit
{
    explicit AllocationLimit(std::size_t bytes) { MemoryBlock::setAllocationLimitForTesting(bytes); }
    ~AllocationLimit() { MemoryBlock::setAllocationLimitForTesting(0); }
};

} // namespace

TEST(Cursor, WaitCallsDoNotStackAndOneArrowUndoesThem)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    setWaitCursor();
    setWaitCursor();
    setWaitCursor();
    EXPECT_TRUE(waitCursorShown());
    setArrowCursor();
    EXPECT_FALSE(waitCursorShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A cursor someone else pushed becomes the wait cursor, and the arrow clears the whole stack.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
    EXPECT_FALSE(waitCursorShown());
    setWaitCursor();
    EXPECT_TRUE(waitCursorShown());
    setArrowCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    setArrowCursor(); // with nothing to undo
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Cursor, WaitCursorRestoresTheArrowWhenLeftByAnException)
{
    try {
        WaitCursor outer;
        WaitCursor inner;
        EXPECT_TRUE(waitCursorShown());
        throw std::runtime_error("failed while busy");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(waitCursorShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Clipboard, RoundTripsWindows1252Text)
{
    // Euro sign, e acute, curly quotes, en dash and Y diaeresis: the bytes 0x80-0x9F differ from Latin-1.
    const QByteArray record("Caf\xe9 \x80"
                            "5 \x93ok\x94 \x96 \x9f");
    ASSERT_TRUE(setClipboardText(record));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral(u"Caf\u00E9 \u20AC5 \u201Cok\u201D \u2013 \u0178"));
    EXPECT_EQ(clipboardText(), record);

    // Text put there by another program comes back in the record code page, '?' for what it lacks.
    QGuiApplication::clipboard()->setText(QStringLiteral(u"\u00C5se \u4E2D"));
    EXPECT_EQ(clipboardText(), QByteArray("\xc5se ?"));

    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(clipboardText(), QByteArray());
}

TEST(MemoryBlock, IsZeroFilledAndResizeKeepsBytesAndZeroesGrowth)
{
    auto block = MemoryBlock::allocate(64);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 64u);
    EXPECT_TRUE(allZero(block->data(), 0, 64));

    std::memset(block->data(), 'a', 64);
    ASSERT_TRUE(block->resize(256));
    EXPECT_EQ(block->size(), 256u);
    EXPECT_EQ(QByteArray(block->data(), 64), QByteArray(64, 'a'));
    EXPECT_TRUE(allZero(block->data(), 64, 256));

    // Shrinking and growing again must not bring back the bytes cut off.
    ASSERT_TRUE(block->resize(16));
    ASSERT_TRUE(block->resize(64));
    EXPECT_EQ(QByteArray(block->data(), 16), QByteArray(16, 'a'));
    EXPECT_TRUE(allZero(block->data(), 16, 64));

    // An empty block is a block too, and can grow.
    auto empty = MemoryBlock::allocate(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    ASSERT_TRUE(empty->resize(8));
    EXPECT_TRUE(allZero(empty->data(), 0, 8));
}

TEST(MemoryBlock, TestLimitMakesAllocationAndGrowthFail)
{
    AllocationLimit limit(1000);
    auto first = MemoryBlock::allocate(600);
    ASSERT_TRUE(first);
    first->data()[0] = 'x';

    EXPECT_FALSE(MemoryBlock::allocate(401)); // 1001 bytes in all
    auto second = MemoryBlock::allocate(400); // exactly at the limit
    ASSERT_TRUE(second);

    // Growth past the limit fails and leaves the block as it was; shrinking gives bytes back.
    EXPECT_FALSE(first->resize(601));
    EXPECT_EQ(first->size(), 600u);
    EXPECT_EQ(first->data()[0], 'x');
    ASSERT_TRUE(first->resize(100));
    EXPECT_TRUE(first->resize(600));

    // Freeing a block gives its bytes back.
    second.reset();
    EXPECT_TRUE(MemoryBlock::allocate(400));

    MemoryBlock::setAllocationLimitForTesting(0);
    EXPECT_TRUE(MemoryBlock::allocate(4096));
}
