#pragma once

#include <stdexcept>
#include <string>

// A primitive of the operating-system layer could not be created, e.g.
// "pthread_mutex_init returns 12".
class OsError : public std::runtime_error {
public:
    OsError(const std::string& call, int error)
        : std::runtime_error(call + " returns " + std::to_string(error)), error_(error)
    {
    }
    int Error() const { return error_; }

private:
    int error_;
};
