// Pieces made on helpers and written in order: a piece a helper could not make for memory
// comes to the writer marked so, in its place, for the writer to make with less; anything
// else thrown fails the piece; what the writer throws reaches the caller once the helpers
// have stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/suapi/ordered_pieces.h"

namespace {

struct NoScratch {};

suapi::Piece pieceOf(std::size_t i)
{
    const std::string text = std::to_string(i) + ",";
    suapi::Piece piece;
    piece.bytes = std::make_unique<char[]>(text.size());
    std::memcpy(piece.bytes.get(), text.data(), text.size());
    piece.size = text.size();
    return piece;
}

TEST(OrderedPieces, APieceShortOfMemoryIsLeftToTheWriterInItsPlace)
{
    for (const unsigned helpers : {1u, 3u, 8u}) {
        std::string written;
        const bool helped = suapi::writePiecesInOrder<NoScratch>(
            40, helpers,
            [](std::size_t i, NoScratch&) {
                if (i % 7 == 3)
                    throw std::bad_alloc();
                if (i == 20)
                    throw std::runtime_error("not memory");
                return pieceOf(i);
            },
            [&](std::size_t i, const suapi::Piece& piece) {
                if (piece.bytes)
                    written.append(piece.bytes.get(), piece.size);
                else if (piece.noMemory)
                    written += "[" + std::to_string(i) + "],"; // made here instead
                else
                    written += "failed,";
                return true;
            });
        ASSERT_TRUE(helped);
        std::string expected;
        for (std::size_t i = 0; i < 40; ++i)
            expected += i % 7 == 3 ? "[" + std::to_string(i) + "]," : i == 20 ? "failed," : std::to_string(i) + ",";
        EXPECT_EQ(written, expected) << helpers << " helpers";
    }
}

TEST(OrderedPieces, WhatTheWriterThrowsReachesTheCaller)
{
    bool caught = false;
    try {
        suapi::writePiecesInOrder<NoScratch>(
            100, 4, [](std::size_t i, NoScratch&) { return pieceOf(i); },
            [](std::size_t i, const suapi::Piece&) {
                if (i == 10)
                    throw std::bad_alloc();
                return true;
            });
    } catch (const std::bad_alloc&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

} // namespace
