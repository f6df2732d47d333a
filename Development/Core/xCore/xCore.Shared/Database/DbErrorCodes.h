/*
 * Fixed numeric codes for failures in the database layer. Each is passed as the second argument of
 * RAISE_XEXCEPTION, next to the sqlite result code and the message.
 */
#pragma once

#include "Libraries/ProjectUtils/ErrorsList.h"

// The database module's codes (module 3 of ErrorsList).
namespace DbErrors {

inline constexpr ErrorsList EMPTY_RESULT = 0x30001;
inline constexpr ErrorsList GLOBALS_MISSING = 0x30002;
inline constexpr ErrorsList OPEN_FAILED = 0x30003;
inline constexpr ErrorsList INTEGRITY_FAILED = 0x30004;
inline constexpr ErrorsList ATTACH_FAILED = 0x30005;
inline constexpr ErrorsList DETACH_FAILED = 0x30006;
inline constexpr ErrorsList PREPARE_FAILED = 0x30008;
inline constexpr ErrorsList STEP_FAILED = 0x30009;
inline constexpr ErrorsList NO_STATEMENT = 0x3000A;
// DbQueryResult::Column raises this whenever no statement is prepared. It does not check that a
// row is current.
inline constexpr ErrorsList NO_ROW = 0x3000B;
inline constexpr ErrorsList INVALID_NAMESPACE = 0x3000C;
inline constexpr ErrorsList BIND_FAILED = 0x3000D;
inline constexpr ErrorsList KEY_NOT_FOUND = 0x3000E;
inline constexpr ErrorsList NO_SUCH_VALUE = 0x3000F;
inline constexpr ErrorsList NOT_AUTHENTICATED = 0x30011;
inline constexpr ErrorsList NO_DB_VERSION = 0x30012;

}  // namespace DbErrors
