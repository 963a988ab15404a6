#pragma once

#include <cstddef>
#include <cstdint>

// The entry function of every fuzz target: one input, any bytes. Each checks
// its parser's contract and stops the program through broken() when it does
// not hold; the return value is always 0. libFuzzer calls them through a
// generated main (fuzz/CMakeLists.txt); tests/fuzz replays the committed
// corpora through them.
namespace quenrith::fuzz {

int delta(const std::uint8_t* data, std::size_t size);
int deltaEncoder(const std::uint8_t* data, std::size_t size);
int manifest(const std::uint8_t* data, std::size_t size);
int installIndex(const std::uint8_t* data, std::size_t size);
int settings(const std::uint8_t* data, std::size_t size);
int news(const std::uint8_t* data, std::size_t size);
int gameData(const std::uint8_t* data, std::size_t size);
int authReply(const std::uint8_t* data, std::size_t size);
int launcherRelease(const std::uint8_t* data, std::size_t size);

} // namespace quenrith::fuzz
