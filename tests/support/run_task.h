#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quenrith::testing {

// Runs a coroutine to completion in a nested event loop and returns its value,
// or rethrows its exception. The task is wrapped in a coroutine that catches
// everything first: waiting directly on a task that throws never returns.
template <typename T> T runTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr* failure) -> QCoro::Task<bool> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *failure = std::current_exception();
            }
            co_return true;
        };
        QCoro::waitFor(wrapper(std::move(task), &error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> value;
        auto wrapper
            = [](QCoro::Task<T> inner, std::optional<T>* result, std::exception_ptr* failure) -> QCoro::Task<bool> {
            try {
                result->emplace(co_await std::move(inner));
            } catch (...) {
                *failure = std::current_exception();
            }
            co_return true;
        };
        QCoro::waitFor(wrapper(std::move(task), &value, &error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
}

} // namespace quenrith::testing
