#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace quenrith {

// The sink that receives a delta's inflated body. It refuses to grow past
// `limit` bytes, so a small hostile delta cannot unpack into gigabytes.
// Used by the delta code only; public here so tests can reach it.
class Capped {
public:
    explicit Capped(std::int64_t limit);

    // Appends one chunk. FormatError "The delta unpacks to far more than its
    // file." when the buffer would then hold more than `limit` bytes (the
    // chunk is not kept).
    void add(QByteArrayView chunk);

    // Hands over everything added so far; the sink is empty afterwards.
    QByteArray takeBytes();

    const std::int64_t limit;

private:
    QByteArray builder;
};

} // namespace quenrith
