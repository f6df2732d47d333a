/*
 * Out-of-line constructor and destructor; std::runtime_error keeps its own copy of the message.
 */
#include "Algorithms/Runtime/MatlabError.h"

MatlabError::MatlabError(const char* message) : std::runtime_error(message) {}

MatlabError::~MatlabError() = default;
