/*
 * Both constructors hand RecoverableError a text that begins with the class name, followed by any
 * detail.
 */
#include "self_update/self_update_exception.h"

namespace quenrith {

SelfUpdateException::SelfUpdateException()
    : RecoverableError("SelfUpdateException")
{
}

SelfUpdateException::SelfUpdateException(const std::string& detail)
    : RecoverableError("SelfUpdateException: " + detail)
{
}

} // namespace quenrith
