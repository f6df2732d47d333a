#pragma once

// The receive lineup's recording mode and ADC, shared by the lineup module,
// the receive-lineup command and its per-sweep token; kept free of any other
// header so record objects can carry the token without the module.
enum RECORDING_MODE : int {
    RECORDING_MODE_DECIMATED = 0,
    RECORDING_MODE_RAW = 1,
    RECORDING_MODE_ADCW = 2,
};

enum ADC_SELECT : int {
    ADC_SELECT_ADC0 = 0,
    ADC_SELECT_ADCW = 1,
};
