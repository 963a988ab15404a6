/*
 * Reads a manifest's text in one forward pass and falls back to the general JSON parser when that
 * pass meets something it doesn't take. PlainReader moves a single cursor over the text; object
 * walks the members and calls a lambda for each key, which picks the reader for the value. A false
 * from any of them travels up through every level to manifest, which then returns nothing, so a
 * half-filled result never gets out.
 */
#include "patch/manifest_reader.h"

#include "support/json.h"
#include "support/utf8.h"

#include <cstdint>

namespace quenrith {

namespace {

// Holds pointers into the caller's text, which must stay alive while it reads. The cursor never
// moves back, so an instance serves for one pass. Bytes are unsigned so that those from 0x80 up
// don't compare as negative in the range checks.
class PlainReader {
public:
    explicit PlainReader(std::string_view text)
        : at_(reinterpret_cast<const unsigned char*>(text.data()))
        , end_(at_ + text.size())
    {
    }

    std::optional<Manifest> manifest()
    {
        Manifest manifest;
        bool hasVersion = false;
        bool hasExecutable = false;
        bool hasFiles = false;
        // Each branch first makes sure the key is new, then reads its value. An unknown or
        // repeated key returns false and ends the pass.
        const bool read = object([&](std::string_view key) {
            if (key == "version") {
                return once(hasVersion) && text(manifest.version);
            }
            if (key == "executable") {
                return once(hasExecutable) && text(manifest.executable);
            }
            if (key == "channel") {
                // The optional is its own "seen" mark: emplace fills it before the value is read,
                // so a second "channel" finds it set.
                return !manifest.channel && text(manifest.channel.emplace());
            }
            if (key == "platform") {
                return !manifest.platform && text(manifest.platform.emplace());
            }
            if (key == "sequence") {
                return !manifest.sequence && number(manifest.sequence.emplace());
            }
            if (key == "files") {
                return once(hasFiles) && files(manifest.files);
            }
            return false;
        });
        skipSpace();
        // Only white space may follow the closing brace. Channel, platform and sequence may be
        // missing; the other three may not.
        if (!read || at_ != end_ || !hasVersion || !hasExecutable || !hasFiles) {
            return std::nullopt;
        }
        return manifest;
    }

private:
    // True on the first call for a flag and false afterwards, since exchange returns the old value
    // while setting the new one.
    static bool once(bool& seen) { return !std::exchange(seen, true); }

    void skipSpace()
    {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    // On a mismatch only white space has been passed, so the caller can try another character at
    // the same place, as object does with '}' and then a key.
    bool take(char c)
    {
        skipSpace();
        if (at_ == end_ || *at_ != static_cast<unsigned char>(c)) {
            return false;
        }
        ++at_;
        return true;
    }

    // An object whose members member() reads, given each key.
    template <typename Member> bool object(Member&& member)
    {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return true;
        }
        // A comma must be followed by another key, so {"a":1,} fails at string.
        do {
            std::string_view key;
            if (!string(key) || !take(':') || !member(key)) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    bool string(std::string_view& out)
    {
        if (!take('"')) {
            return false;
        }
        const unsigned char* const start = at_;
        while (at_ < end_) {
            const unsigned char c = *at_;
            if (c == '"') {
                // The view points into the text, without the quotes; nothing is copied until text
                // needs a string of its own.
                out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(at_ - start));
                ++at_;
                return true;
            }
            // An escape would make the value differ from its raw bytes, which a view can't
            // express; JSON forbids bare control characters.
            if (c == '\\' || c < 0x20) {
                return false;
            }
            // A multi-byte character is stepped over whole; a length of 0 ends the read.
            const std::size_t length = c < 0x80 ? 1 : utf8SequenceLength(at_, end_);
            if (length == 0) {
                return false;
            }
            at_ += length;
        }
        return false;
    }

    bool text(std::string& out)
    {
        std::string_view view;
        if (!string(view)) {
            return false;
        }
        out.assign(view);
        return true;
    }

    bool hash(std::string& out) { return text(out) && isHash(out); }

    // At most 18 digits, so that it always fits; no sign, no leading zero,
    // no fraction or exponent (what follows must end the value).
    bool number(std::int64_t& out)
    {
        skipSpace();
        if (at_ == end_ || *at_ < '0' || *at_ > '9') {
            return false;
        }
        // A leading 0 is the whole number: for 07 the cursor stops at the 7 and the last check
        // refuses it.
        if (*at_ == '0') {
            ++at_;
            out = 0;
        } else {
            std::int64_t value = 0;
            int digits = 0;
            while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
                if (++digits > 18) {
                    return false;
                }
                // For 407 the value goes 4, 40, 407.
                value = value * 10 + (*at_ - '0');
                ++at_;
            }
            out = value;
        }
        // For 12.5 the loop stops at the point, and this refuses the number instead of passing on
        // 12.
        return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E' && (*at_ < '0' || *at_ > '9'));
    }

    bool boolean(bool& out)
    {
        skipSpace();
        const std::string_view rest(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(end_ - at_));
        // Only the prefix is compared; for "truest" the leftover "st" fails at the caller's next
        // take.
        if (rest.starts_with("true")) {
            out = true;
            at_ += 4;
            return true;
        }
        if (rest.starts_with("false")) {
            out = false;
            at_ += 5;
            return true;
        }
        return false;
    }

    bool delta(PatchDelta& out)
    {
        bool hasFrom = false;
        bool hasHash = false;
        bool hasSize = false;
        const bool read = object([&](std::string_view key) {
            if (key == "from") {
                return once(hasFrom) && hash(out.from);
            }
            if (key == "sha256") {
                return once(hasHash) && hash(out.sha256);
            }
            if (key == "size") {
                return once(hasSize) && number(out.size);
            }
            return false;
        });
        // Unlike a file's "executable", no member of a delta may be left out.
        return read && hasFrom && hasHash && hasSize;
    }

    bool file(PatchFile& out)
    {
        bool hasPath = false;
        bool hasHash = false;
        bool hasSize = false;
        bool hasExecutable = false;
        const bool read = object([&](std::string_view key) {
            if (key == "path") {
                return once(hasPath) && text(out.path);
            }
            if (key == "sha256") {
                return once(hasHash) && hash(out.sha256);
            }
            if (key == "size") {
                return once(hasSize) && number(out.size);
            }
            if (key == "delta") {
                return !out.delta && delta(out.delta.emplace());
            }
            if (key == "executable") {
                return once(hasExecutable) && boolean(out.executable);
            }
            return false;
        });
        // Without "executable" or "delta" the defaults of PatchFile stand.
        return read && hasPath && hasHash && hasSize;
    }

    bool files(std::vector<PatchFile>& out)
    {
        if (!take('[')) {
            return false;
        }
        if (take(']')) {
            return true;
        }
        do {
            // Reads straight into the new last element, keeping the published order.
            if (!file(out.emplace_back())) {
                return false;
            }
        } while (take(','));
        return take(']');
    }

    const unsigned char* at_;
    const unsigned char* end_;
};

} // namespace

std::optional<Manifest> readPlainManifest(std::string_view text)
{
    return PlainReader(text).manifest();
}

Manifest readManifest(std::string_view text)
{
    if (std::optional<Manifest> manifest = readPlainManifest(text)) {
        return std::move(*manifest);
    }
    // Starts again from the whole text; nothing from the first pass is carried over.
    return Manifest::fromJson(parseJsonObject(text));
}

} // namespace quenrith
