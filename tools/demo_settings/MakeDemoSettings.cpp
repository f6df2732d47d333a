/*
 * Command-line entry point that writes the demo settings folder. It takes the folder and an
 * optional frame count per phasor set, then calls DemoSettings::Write, returning 2 on bad
 * arguments, 1 if writing throws and 0 otherwise.
 */
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "demo_settings/DemoSettings.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: " << argv[0] << " <settings folder> [frames per phasor set]\n";
        return 2;
    }
    int frames = 200;
    if (argc == 3) {
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        // A nonzero end character rejects trailing text such as "20x"; an empty argument parses as
        // 0 and fails the range check.
        if (*end != '\0' || value < 1 || value > 100000) {
            std::cerr << "frames must be a number from 1 to 100000\n";
            return 2;
        }
        frames = static_cast<int>(value);
    }
    try {
        DemoSettings::Write(argv[1], frames);
    } catch (const std::exception& e) {
        std::cerr << "Could not write the demo settings: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
