#pragma once

#include <string>

namespace KorvatDbCertificate {

// What the signed "certificate.dat" carries: the key text that verifies the
// instrument database files.
struct Certificate {
    std::string payload;
};

}  // namespace KorvatDbCertificate
