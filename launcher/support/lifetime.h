#pragma once

#include <memory>

namespace quenrith {

// The end of an object's working life, as its coroutines see it. A coroutine
// that captures `this` may wake after the object was closed or destroyed:
// what woke it (a reply, a background job, a timer) belongs to someone else.
// So each such coroutine takes a Watch before its first wait and asks it,
// after every wait and before it touches the object again, whether the
// object's life has ended; the Watch itself stays valid after the object is
// gone.
class Lifetime {
public:
    class Watch {
    public:
        bool ended() const { return !*alive_; }

    private:
        friend class Lifetime;
        explicit Watch(std::shared_ptr<const bool> alive)
            : alive_(std::move(alive))
        {
        }
        std::shared_ptr<const bool> alive_;
    };

    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    void end() { *alive_ = false; }
    bool ended() const { return !*alive_; }
    Watch watch() const { return Watch(alive_); }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quenrith
