#pragma once

// What a recording takes from the receive-lineup command's per-sweep token.
// The command's token carries these among its own fields.
struct MedusanRxLineupParameters {
    int globalAddress = 0;
    double rxMemorySampleFrequency = 0.0;
};
