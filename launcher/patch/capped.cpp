#include "patch/capped.h"

#include "support/errors.h"

#include <utility>

namespace quenrith {

Capped::Capped(std::int64_t limit)
    : limit(limit)
{
}

void Capped::add(QByteArrayView chunk)
{
    // Checked before appending: the refused chunk never costs memory.
    if (static_cast<std::int64_t>(builder.size()) + static_cast<std::int64_t>(chunk.size()) > limit) {
        throw FormatError("The delta unpacks to far more than its file.");
    }
    builder.append(chunk);
}

QByteArray Capped::takeBytes()
{
    return std::exchange(builder, QByteArray());
}

} // namespace quenrith
