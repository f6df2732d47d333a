#pragma once

#include <string>

namespace Korvat::PswValidation {

// Checks a developer password against the expected digest: PBKDF2 with
// HMAC-SHA-256, empty salt, 10000 iterations, 32 bytes as upper-case hex.
// The empty salt is weak, but every stored digest depends on it.
class PasswordValidator {
public:
    PasswordValidator(const std::string& password, const std::string& expected);

    bool isValid() const { return hashed_ == expected_; }
    std::string getHashedValue() const { return hashed_; }

private:
    std::string hashed_;
    std::string expected_;
};

}  // namespace Korvat::PswValidation
