#pragma once

#include "support/errors.h"

#include <string>

namespace quenrith {

// The new launcher could not be copied into place for a file-system reason.
// Raised after the files already replaced have been put back.
class SelfUpdateException : public RecoverableError {
public:
    SelfUpdateException();
    explicit SelfUpdateException(const std::string& detail);
};

} // namespace quenrith
