/*
 * Reads key texts and signature files from disk and checks RSA-PSS signatures over file contents
 * or over strings in memory. Every check ends in VerifyBytes, which loads the decoded public key
 * into a verifier and turns a crypto library error into false. The overloads that take a key text
 * decode it with KeyFromString first.
 */
#include "Core/xCore/xCore.Shared/Database/AuthenticationUtils.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/pssr.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <fstream>
#include <vector>

namespace AuthenticationUtils {

namespace {

using Verifier = CryptoPP::RSASS<CryptoPP::PSS, CryptoPP::SHA1>::Verifier;

bool readToString(const std::string& path, std::string& text)
{
    // Opened at the end, then rewound. The >> operator reads one whitespace-delimited word, so
    // only the key text up to the first space or line break is kept.
    std::ifstream file(path, std::ios::in | std::ios::ate);
    if (!file.is_open())
        return false;
    text.clear();
    file.seekg(0);
    file >> text;
    return true;
}

bool readToVector(const std::string& path, std::vector<CryptoPP::byte>& bytes)
{
    // Opened at the end so tellg gives the file size; a failed tellg of -1 leaves an empty buffer.
    std::ifstream file(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!file.is_open())
        return false;
    std::streamoff size = file.tellg();
    bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Shrinks to the bytes actually read if the file got shorter after it was sized.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return true;
}

bool VerifyBytes(const CryptoPP::byte* data, size_t dataSize, const CryptoPP::byte* signature, size_t signatureSize,
                 const CryptoPP::RSAFunction& key)
{
    try {
        Verifier verifier;
        // Loads the given key's modulus and exponent into the verifier.
        verifier.AccessKey().AssignFrom(key);
        return verifier.VerifyMessage(data, dataSize, signature, signatureSize);
    } catch (const CryptoPP::Exception&) {
        return false;  // a signature that does not even fit the key
    }
}

}  // namespace

void KeyFromString(const std::string& text, CryptoPP::RSAFunction& key)
{
    CryptoPP::ByteQueue queue;
    // The hex digits are decoded into a queue, which BERDecode then reads as the key structure.
    CryptoPP::StringSource source(text, true, new CryptoPP::HexDecoder(new CryptoPP::Redirector(queue)));
    key.BERDecode(queue);
}

void KeyToString(const CryptoPP::RSAFunction& key, std::string& text)
{
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text), true);
    key.DEREncode(encoder);
    // Flushes the encoder so the last digits reach the string.
    encoder.MessageEnd();
}

bool VerifyFileSignature(const std::string& dataPath, const std::string& sigPath, const CryptoPP::RSAFunction& key)
{
    std::vector<CryptoPP::byte> data;
    std::vector<CryptoPP::byte> signature;
    // A file that cannot be opened is checked as zero bytes.
    readToVector(dataPath, data);
    readToVector(sigPath, signature);
    return VerifyBytes(data.data(), data.size(), signature.data(), signature.size(), key);
}

bool VerifyFileSignature(const std::string& dataPath, const std::string& sigPath, const std::string& key)
{
    CryptoPP::RSAFunction publicKey;
    // Unlike VerifySignature, a key text that does not decode raises from here instead of
    // returning false.
    KeyFromString(key, publicKey);
    return VerifyFileSignature(dataPath, sigPath, publicKey);
}

bool VerifyFileSignatureFromKeyFile(const std::string& dataPath, const std::string& sigPath,
                                    const std::string& keyPath)
{
    std::string key;
    // A key file that cannot be opened returns false before any data is read.
    if (!readToString(keyPath, key))
        return false;
    return VerifyFileSignature(dataPath, sigPath, key);
}

bool VerifySignature(const std::string& data, const std::string& signature, const std::string& key)
{
    try {
        CryptoPP::RSAFunction publicKey;
        KeyFromString(key, publicKey);
        return VerifyBytes(reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                           reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size(), publicKey);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

std::string Sha256(const std::string& data)
{
    CryptoPP::SHA256 hash;
    std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                         reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
    // Raw digest bytes, not hex, so the string may hold zero bytes.
    return digest;
}

}  // namespace AuthenticationUtils
