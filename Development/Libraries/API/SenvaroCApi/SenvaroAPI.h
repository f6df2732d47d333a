/*
 * SenvaroAPI.h - the C interface of libSenvaroAPI.
 *
 * Every function that reports success or failure returns a SENVARO_RESULT:
 * 0 for success, 1 for failure; after a failure Senvaro_GetErrorString gives
 * the text of the last error. Arrays handed out by the library stay owned by
 * the library and valid until the next call that refills them.
 *
 * Compiles as C99 and as C++.
 */
#ifndef SENVARO_API_H
#define SENVARO_API_H

#include <stdint.h>

#if defined(SENVARO_BUILDING_LIBRARY)
#define SENVARO_API __attribute__((visibility("default")))
#else
#define SENVARO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum SENVARO_RESULT_ENUM {
    SENVARO_RESULT_SUCCESS = 0,
    SENVARO_RESULT_FAILURE = 1
} SENVARO_RESULT_ENUM;

typedef int32_t SENVARO_RESULT;

#ifdef __cplusplus
}
#endif

#endif /* SENVARO_API_H */
