/*
 * Derives the password's digest once at construction, so isValid only compares two strings.
 */
#include "Libraries/LibraryServices/PasswordValidator.h"

#include <cryptopp/hex.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

namespace Korvat::PswValidation {

PasswordValidator::PasswordValidator(const std::string& password, const std::string& expected)
    : expected_(expected)
{
    CryptoPP::byte derived[32];
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
    // The purpose byte 0 is ignored by Crypto++'s PBKDF2. The null pointer with length 0 is the
    // empty salt, and 10000 is the iteration count.
    pbkdf2.DeriveKey(derived, sizeof derived, 0,
                     reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                     nullptr, 0, 10000);
    // The encoder takes ownership of the StringSink. MessageEnd flushes it, so hashed_ then holds
    // all 64 hex characters of the 32 bytes.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hashed_), /*uppercase=*/true);
    encoder.Put(derived, sizeof derived);
    encoder.MessageEnd();
}

}  // namespace Korvat::PswValidation
