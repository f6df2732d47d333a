#pragma once

#include <string>

namespace CryptoPP {
class RSAFunction;
}

// Key texts and signature checks under the instrument database
// authenticator. A key text is the DER SubjectPublicKeyInfo of an RSA key in
// hexadecimal; digits of either case are read and every other character is
// skipped. Signatures are RSASSA-PSS with SHA-1 (MGF1 over SHA-1, a 20-byte
// salt) over the whole file, stored raw in a file of their own.
namespace AuthenticationUtils {

// Raises the crypto library's decoding error for text that is not an RSA key.
void KeyFromString(const std::string& text, CryptoPP::RSAFunction& key);
// Appends the key's text in upper-case digits without separators.
void KeyToString(const CryptoPP::RSAFunction& key, std::string& text);

bool VerifyFileSignature(const std::string& dataPath, const std::string& sigPath, const CryptoPP::RSAFunction& key);
bool VerifyFileSignature(const std::string& dataPath, const std::string& sigPath, const std::string& key);
bool VerifyFileSignatureFromKeyFile(const std::string& dataPath, const std::string& sigPath,
                                    const std::string& keyPath);

// The check on bytes already in memory; false for a key text that does not
// decode.
bool VerifySignature(const std::string& data, const std::string& signature, const std::string& key);

// The 32 raw bytes of the SHA-256 digest of `data`.
std::string Sha256(const std::string& data);

}  // namespace AuthenticationUtils
