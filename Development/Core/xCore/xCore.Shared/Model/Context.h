#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Model/CommandToken.h"

// The command tokens of one sweep build, one per command, owned here and
// destroyed with the context.
class Context {
public:
    Context() = default;
    virtual ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    CommandToken* TryGetToken(int32_t key, bool& found) const;
    // For a key without a token; the context owns `token` from here on.
    void AddToken(int32_t key, CommandToken* token);

private:
    std::unordered_map<int32_t, std::unique_ptr<CommandToken>> tokens_;
};
