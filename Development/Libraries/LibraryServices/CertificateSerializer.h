#pragma once

#include <cstddef>
#include <iosfwd>

#include "Libraries/LibraryServices/Certificate.h"

namespace KorvatDbCertificate {

// The record is: the byte 1, ",", the payload length in decimal, ",", the
// payload bytes, ",".
class CertificateSerializer {
public:
    static constexpr char SERIALIZATION_VERSION = 1;
    // A 1024-bit key text (about 324 characters) fits; a 2048-bit one does not.
    static constexpr std::size_t MAX_PAYLOAD_SIZE = 327;

    static bool SerializeData(const Certificate& certificate, std::ostream& output);
    // False, leaving `certificate` unchanged, for a wrong version byte, a
    // declared length above MAX_PAYLOAD_SIZE, or fewer payload bytes than
    // declared. The payload ends at its first zero byte.
    static bool DeserializeData(Certificate& certificate, std::istream& input);
};

}  // namespace KorvatDbCertificate
