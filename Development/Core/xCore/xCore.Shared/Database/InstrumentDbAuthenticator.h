#pragma once

#include <string>

#include "Libraries/LibraryServices/Certificate.h"

// Decides whether an instrument database file is authentic. Trust is a chain:
// the root key verifies "certificate.dat" against "certificate.sig", and the
// key text the certificate carries verifies each database file against its
// signature file (the file's whole name with ".sig" appended).
class InstrumentDbAuthenticator {
public:
    static constexpr const char* CERTIFICATE_FILE_NAME = "certificate.dat";
    static constexpr const char* CERTIFICATE_SIG_FILE_NAME = "certificate.sig";

    // Trusts the root key the build was configured with.
    InstrumentDbAuthenticator();
    // Trusts the given root key text instead.
    explicit InstrumentDbAuthenticator(std::string rootPublicKey);

    // Verifies and reads the certificate and keeps the database folder; true
    // when the authenticator is ready.
    bool Initialize(const std::string& certFolder, const std::string& dbFolder);
    // `name` is the database name without folder or extension.
    bool VerifyDb(const std::string& name);
    // Also hands out the bytes that were verified, so that exactly those are
    // used and not a file swapped in after the check.
    bool VerifyDb(const std::string& name, std::string& verifiedContent);

    const std::string& GetDbFolder() const { return dbFolder; }

private:
    bool loadCertificate(const std::string& certFolder);
    // Both files whole; false unless both open and each is over 16 bytes.
    static bool readSignedPair(const std::string& dataPath, const std::string& sigPath, std::string& data,
                               std::string& signature);
    static bool readCertificate(const std::string& content, KorvatDbCertificate::Certificate& certificate);

    bool ready = false;
    std::string dbPublicKey;
    std::string dbFolder;
    std::string rootPublicKey;
};
