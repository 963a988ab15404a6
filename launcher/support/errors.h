#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

// The failure types every layer raises. Ordinary failures of normal running
// derive from RecoverableError; valid JSON of the wrong shape and programming
// errors are DataError. Layers add their own RecoverableError subclasses
// (AuthException, PatchException, SelfUpdateException) beside their code.
namespace quenrith {

class RecoverableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No connection, refused or reset connection, TLS failure, time-out.
class NetworkError : public RecoverableError {
public:
    using RecoverableError::RecoverableError;
};

// A file-system call or an I/O operation failed.
class FileSystemError : public RecoverableError {
public:
    using RecoverableError::RecoverableError;
    FileSystemError(const std::string& what, std::error_code code)
        : RecoverableError(what)
        , code_(code)
    {
    }

    // The system's own error (a full disk, a read-only medium...), when the
    // failure came with one; empty otherwise.
    std::error_code code() const { return code_; }

private:
    std::error_code code_;
};

// Text that is not JSON, not UTF-8, not Base64 or not a URI; a malformed delta.
class FormatError : public RecoverableError {
public:
    using RecoverableError::RecoverableError;
};

// A child process could not be started.
class ProcessStartError : public RecoverableError {
public:
    using RecoverableError::RecoverableError;
};

// Valid JSON of the wrong shape (a missing key, a wrong type), or a
// programming error.
class DataError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace quenrith
