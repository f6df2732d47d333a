#pragma once

// What a compiled settings entry holds its data parser as.
class ISweepDataParser {
public:
    virtual ~ISweepDataParser() = default;
};
