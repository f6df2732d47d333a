/* Drives libSenvaroAPI from plain C through its public header. */
#include <stdio.h>

#include "SenvaroAPI.h"

int main(void)
{
    SENVARO_RESULT ok = SENVARO_RESULT_SUCCESS;
    printf("SenvaroAPI demo: linked against libSenvaroAPI (success code %d)\n", (int)ok);
    return 0;
}
