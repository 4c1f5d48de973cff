// libtiff's messages as the log takes them: one whole line each, those about the file once
// per text and first, those about blocks with the block's pixel, in walk order whatever order
// the threads said them in, once per block and text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "geotiff/tiff_messages.h"

namespace {

void say(TiffMessages& messages, bool error, const char* module, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    messages.add(error, module, format, args);
    va_end(args);
}

TEST(TiffMessages, WholeLinesInWalkOrder)
{
    TiffMessages messages;
    const std::uint64_t walk = messages.beginWalk();
    say(messages, false, "TIFFReadDirectory", "Unknown field with tag %d (0x%x) encountered", 50000, 50000);
    // Blocks said out of walk order, as workers say them.
    {
        const TiffMessages::BlockScope block(&messages, walk, 2, "tile", 512, 0);
        say(messages, true, "ZIPDecode", "Decoding error at scanline %d", 0);
        say(messages, true, "ZIPDecode", "Decoding error at scanline %d", 0); // the same again
    }
    {
        const TiffMessages::BlockScope block(&messages, walk, 0, "tile", 0, 0);
        say(messages, true, "ZIPDecode", "Decoding error at scanline %d", 0);
        say(messages, false, "", "line one\nline two\n");
    }
    say(messages, false, "TIFFReadDirectory", "Unknown field with tag %d (0x%x) encountered", 50000, 50000);
    {
        const TiffMessages::QuietScope quiet(&messages); // a worker's handle opening again
        say(messages, false, "TIFFReadDirectory", "Something only a worker's handle says");
    }
    const std::string longText(3000, 'x');
    {
        const TiffMessages::BlockScope block(&messages, walk, 1, "strip", 0, 64);
        errno = ENOMEM;
        say(messages, true, "TIFFReadEncodedStrip", "%s", longText.c_str());
        EXPECT_EQ(errno, ENOMEM); // the reader tells memory running short by it
    }
    const std::vector<std::string> expected = {
        "WARNING: libtiff: TIFFReadDirectory: Unknown field with tag 50000 (0xc350) encountered.",
        "ERROR: libtiff: tile at pixel (0,0): ZIPDecode: Decoding error at scanline 0.",
        "WARNING: libtiff: tile at pixel (0,0): line one line two.",
        "ERROR: libtiff: strip at pixel (0,64): TIFFReadEncodedStrip: " + longText + ".",
        "ERROR: libtiff: tile at pixel (512,0): ZIPDecode: Decoding error at scanline 0.",
    };
    EXPECT_EQ(messages.take(), expected);
    EXPECT_TRUE(messages.take().empty());

    // A later walk's blocks come after; a file text said before stays said once.
    const std::uint64_t next = messages.beginWalk();
    {
        const TiffMessages::BlockScope block(&messages, next, 0, "tile", 0, 0);
        say(messages, true, "ZIPDecode", "Decoding error at scanline %d", 0);
    }
    say(messages, false, "TIFFReadDirectory", "Unknown field with tag %d (0x%x) encountered", 50000, 50000);
    EXPECT_EQ(messages.take(),
              std::vector<std::string>{"ERROR: libtiff: tile at pixel (0,0): ZIPDecode: Decoding error at scanline 0."});
}

// Blocks said on many threads at once come in walk order.
TEST(TiffMessages, BlocksOfManyThreadsInWalkOrder)
{
    TiffMessages messages;
    const std::uint64_t walk = messages.beginWalk();
    constexpr int kBlocks = 400, kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int b = kBlocks - 1 - t; b >= 0; b -= kThreads) {
                const TiffMessages::BlockScope block(&messages, walk, b, "tile", 16 * b, 0);
                say(messages, true, "ZIPDecode", "Decoding error");
            }
        });
    for (std::thread& t : threads)
        t.join();
    const std::vector<std::string> lines = messages.take();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kBlocks));
    for (int b = 0; b < kBlocks; ++b)
        EXPECT_EQ(lines[static_cast<std::size_t>(b)],
                  "ERROR: libtiff: tile at pixel (" + std::to_string(16 * b) + ",0): ZIPDecode: Decoding error.");
}

} // namespace
