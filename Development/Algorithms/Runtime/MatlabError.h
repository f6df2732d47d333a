#pragma once

#include <stdexcept>

// The one exception of the online engine: a fixed English text and nothing else.
class MatlabError : public std::runtime_error
{
public:
    explicit MatlabError(const char* message);
    ~MatlabError() override;
};
