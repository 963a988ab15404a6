#pragma once

#include <stdexcept>

namespace quenrith::publish {

// Anything that stops a publication or key operation; the message says what
// and is shown to the operator as it stands.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quenrith::publish
