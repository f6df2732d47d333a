#pragma once

// Base of the per-sweep state a sequencer command keeps in a Context.
class CommandToken {
public:
    virtual ~CommandToken() = default;
};
