#pragma once

// The one table of set-ups that the tests of block edges run over: 44.1, 48
// and 96 kHz, each with blocks of 512, 64 and 37 samples and with blocks of
// random sizes (the same sizes on every run).

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace varo::moravel::test
{
struct BlockSetup
{
    double rate;
    int block;   // samples in every block; 0 for random sizes

    /** The block size the engine or node is prepared with. */
    int prepared() const { return block > 0 ? block : 512; }

    std::string name() const
    {
        return std::to_string ((int) rate) + "Hz_" + (block > 0 ? std::to_string (block) : std::string ("random"));
    }
};

inline std::vector<BlockSetup> blockSetups()
{
    std::vector<BlockSetup> list;
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (auto block : { 512, 64, 37, 0 })
            list.push_back ({ rate, block });
    return list;
}

/** The sizes of a set-up's blocks one after another: its own size, or random
    sizes from 1 to `longest` (the prepared size when 0; a host may also send
    longer blocks than it prepared). */
class BlockSizes
{
public:
    explicit BlockSizes (BlockSetup s, int longest = 0)
        : setup (s), most (longest > 0 ? longest : s.prepared()), random (1234u + (unsigned) s.rate)
    {
    }

    int next()
    {
        if (setup.block > 0)
            return setup.block;
        return std::uniform_int_distribution<int> (1, most) (random);
    }

private:
    BlockSetup setup;
    int most;
    std::mt19937 random;
};

} // namespace varo::moravel::test
