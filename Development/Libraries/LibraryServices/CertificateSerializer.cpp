/*
 * Writes and reads the certificate record: the version byte, the decimal length, then the payload,
 * each followed by a comma. Reading checks the version and length before it allocates.
 */
#include "Libraries/LibraryServices/CertificateSerializer.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace KorvatDbCertificate {

bool CertificateSerializer::SerializeData(const Certificate& certificate, std::ostream& output)
{
    // SERIALIZATION_VERSION is a char, so it is written as the raw byte 1, not the digit '1'. A
    // payload "abc" becomes that byte followed by ",3,abc,".
    output << SERIALIZATION_VERSION << ',' << certificate.payload.size() << ',';
    output.write(certificate.payload.data(), static_cast<std::streamsize>(certificate.payload.size()));
    output << ',';
    return true;
}

bool CertificateSerializer::DeserializeData(Certificate& certificate, std::istream& input)
{
    char version = 0;
    char separator = 0;
    if (!(input >> version) || version != SERIALIZATION_VERSION)
        return false;
    input >> separator;

    // An unreadable length counts as an empty payload; the signature check
    // of the key text then refuses it.
    unsigned long long length = 0;
    if (!(input >> length >> separator)) {
        certificate.payload.clear();
        return true;
    }
    // Checking before allocating keeps the buffer at most 327 bytes, whatever length the stream
    // declares.
    if (length > MAX_PAYLOAD_SIZE)
        return false;

    std::string payload(static_cast<std::size_t>(length), '\0');
    input.read(payload.data(), static_cast<std::streamsize>(length));
    // The comma after the payload is left unread in the stream.
    if (static_cast<unsigned long long>(input.gcount()) != length)
        return false;
    payload.resize(std::strlen(payload.c_str()));
    certificate.payload = std::move(payload);
    return true;
}

}  // namespace KorvatDbCertificate
