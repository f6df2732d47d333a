/*
 * Another program on the same settings folder: waits for one byte on its
 * standard input, so that all such programs start together, then initialises
 * the library from the configuration file and cleans it up, round after
 * round. Prints the text of every failed call, one line each, and exits 0.
 *
 * usage: init_clean_worker <configuration file> <rounds>
 */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "SenvaroAPI.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int rounds = atoi(argv[2]);
    char start;
    if (read(STDIN_FILENO, &start, 1) != 1)
        return 3;
    for (int round = 0; round < rounds; ++round) {
        if (Senvaro_Initialize(argv[1]) != SENVARO_RESULT_SUCCESS)
            printf("round %d: Senvaro_Initialize: %s\n", round, Senvaro_GetErrorString());
        else if (Senvaro_Clean() != SENVARO_RESULT_SUCCESS)
            printf("round %d: Senvaro_Clean: %s\n", round, Senvaro_GetErrorString());
    }
    return 0;
}
