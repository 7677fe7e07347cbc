#pragma once

// The one offline render: a prepared engine played block by block on the
// calling thread, each block handed on as it is made (nothing is held back,
// so an hour costs the memory of one block).

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>

namespace varo::moravel
{
class Engine;

/** What each rendered block is handed to: the block (the engine's output
    channels) and how many of its samples belong to the render. Returning false
    stops the render. */
using RenderSink = std::function<bool (juce::AudioBuffer<float> const& block, int numSamples)>;

/** Plays `samples` samples of the engine from where its clock stands, in blocks
    of `blockSize` (the last one shorter when `samples` asks for it), with
    `channels` output channels. The engine must be prepared; the transport is
    left as the caller set it. Returns false when the sink stopped it. */
bool renderOffline (Engine& engine, juce::int64 samples, int blockSize, int channels, RenderSink const& sink);

} // namespace varo::moravel
