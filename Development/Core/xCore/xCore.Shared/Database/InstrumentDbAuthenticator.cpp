/*
 * Checks instrument database files in two steps. Initialize verifies the certificate file against
 * its signature with the root key and keeps the key text the certificate carries. VerifyDb then
 * checks each database file against its own signature with that key. The ready flag gates
 * VerifyDb, so it refuses every name until Initialize succeeds. Files are read whole into memory,
 * and the signature is checked on the same bytes that are then parsed or handed back.
 */
#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"

#include <fstream>
#include <sstream>

#include "Core/xCore/xCore.Shared/Database/AuthenticationUtils.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DataKeys.h"
#include "Libraries/LibraryServices/CertificateSerializer.h"

namespace {

// Files shorter than 17 bytes, empty ones included, are rejected before any signature check.
constexpr std::streamoff MIN_SIGNED_FILE_SIZE = 17;

bool ReadWholeFile(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!file.is_open())
        return false;
    // The file is opened at its end (ate), so tellg gives its size. A failed tellg returns -1,
    // which the size check rejects.
    std::streamoff size = file.tellg();
    if (size < MIN_SIGNED_FILE_SIZE)
        return false;
    content.assign(static_cast<size_t>(size), '\0');
    file.seekg(0);
    file.read(content.data(), size);
    // A short read, such as from a file truncated after its size was taken, returns false.
    return file.gcount() == size;
}

}  // namespace

InstrumentDbAuthenticator::InstrumentDbAuthenticator() : rootPublicKey(DataKeys::ROOT_PUBLIC_KEY)
{
}

InstrumentDbAuthenticator::InstrumentDbAuthenticator(std::string rootPublicKey)
    : rootPublicKey(std::move(rootPublicKey))
{
}

bool InstrumentDbAuthenticator::Initialize(const std::string& certFolder, const std::string& newDbFolder)
{
    // ready is cleared first, so a failed re-initialization leaves VerifyDb refusing instead of
    // trusting an older certificate's key.
    ready = false;
    dbFolder = newDbFolder;
    ready = loadCertificate(certFolder);
    return ready;
}

bool InstrumentDbAuthenticator::readSignedPair(const std::string& dataPath, const std::string& sigPath,
                                               std::string& data, std::string& signature)
{
    bool dataRead = ReadWholeFile(dataPath, data);
    bool signatureRead = ReadWholeFile(sigPath, signature);
    return dataRead && signatureRead;
}

bool InstrumentDbAuthenticator::readCertificate(const std::string& content,
                                                KorvatDbCertificate::Certificate& certificate)
{
    std::istringstream stream(content);
    return KorvatDbCertificate::CertificateSerializer::DeserializeData(certificate, stream);
}

bool InstrumentDbAuthenticator::loadCertificate(const std::string& certFolder)
{
    // What is parsed is the very buffer whose signature was checked.
    std::string data;
    std::string signature;
    if (!readSignedPair(certFolder + "/" + CERTIFICATE_FILE_NAME, certFolder + "/" + CERTIFICATE_SIG_FILE_NAME, data,
                        signature))
        return false;
    if (!AuthenticationUtils::VerifySignature(data, signature, rootPublicKey))
        return false;
    KorvatDbCertificate::Certificate certificate;
    if (!readCertificate(data, certificate))
        return false;
    dbPublicKey = certificate.payload;
    return true;
}

bool InstrumentDbAuthenticator::VerifyDb(const std::string& name)
{
    std::string content;
    return VerifyDb(name, content);
}

bool InstrumentDbAuthenticator::VerifyDb(const std::string& name, std::string& verifiedContent)
{
    if (!ready)
        return false;
    // The name becomes a file name; it may come from a USB descriptor.
    if (!Database::IsValidNamespace(name))
        return false;
    // For example, name "calib" in folder "/data" gives "/data/calib.db", with its signature in
    // "/data/calib.db.sig".
    std::string dataPath = dbFolder + "/" + name + ".db";
    std::string data;
    std::string signature;
    if (!readSignedPair(dataPath, dataPath + ".sig", data, signature))
        return false;
    // A malformed key text from the certificate is a refusal, not an error.
    if (!AuthenticationUtils::VerifySignature(data, signature, dbPublicKey))
        return false;
    verifiedContent = std::move(data);
    return true;
}
