#pragma once

#include <cstdint>
#include <memory>

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

class IGpioModule;
struct RegisterBaseUnsignedInt;

// What the client fills; the protocol keeps its own copy.
struct SpiProtocolParameters {
    IGpioModule* gpioHWModule = nullptr;  // not owned
    int32_t chipEnableGpioNumber = 0;     // 8 to 14: driven through Config.GPIO_out_write_hi
    int32_t clockGpioNumber = 0;
    int32_t dataOutGpioNumber = 0;
    int32_t dataInGpioNumber = 0;
    int32_t clockWaitTimeHighInCycles = 0;
    int32_t clockWaitTimeLowInCycles = 0;
    int32_t clockWaitTimeRecoveryInCycles = 0;
    bool writeBitLevel = false;  // a read frame's first bit has the other level
    bool chipEnableActiveHigh = false;
    int32_t addressBits = 4;
    int32_t dataBits = 27;  // 16 or more; also the read array's length
};

// A bit-banged SPI master on four chip GPIO pins, as sequencer code. A write
// frame is one called function reading its address and data from five IL
// parameters, so each register write costs five parameter writes and a call;
// a read frame is built inline with its address fixed, sampling the GPIO input
// word once per data bit into "SpiArr".
//
// Every SpiProtocol uses the same five parameter names and the same write
// function tag: two SPI slaves in one chip program would share one write
// frame (whichever one the compile placed) and one set of parameters.
//
// The write function handed to a compile belongs to that compile (its global
// function table deletes it). The first WriteData after Initialize() or
// OnBuildSweepBegin() hands over a freshly built one; later writes call it by
// its tag. So each compile must receive code from the first write after the
// last of those two calls, or it fails with 0xE0017.
class SpiProtocol {
public:
    // Raises 0xE002F when the parameters or their GPIO module are missing, or
    // when dataBits is below 16.
    explicit SpiProtocol(SpiProtocolParameters* parameters);
    ~SpiProtocol();
    SpiProtocol(const SpiProtocol&) = delete;
    SpiProtocol& operator=(const SpiProtocol&) = delete;

    // Pin directions, chip enable inactive, and a new write function. Raises
    // 0xE006D for a chip-enable pin of 7 or less.
    PILFunc Initialize();
    // A new sweep build: the next write hands its compile a write function.
    void OnBuildSweepBegin() { writeFunctionHanded = false; }

    // Raises 0xD0002 before Initialize().
    PILFunc WriteData(unsigned int address, unsigned int data);
    PILFunc WriteData(RegisterBaseUnsignedInt& reg);
    PILFunc ReadData(unsigned int address);

    PILFunc ChipEnableOn();
    PILFunc ChipEnableOff();
    PILFunc SpiCommandStart();
    PILFunc SpiCommandEnd();
    PILFunc SetClock(bool level);
    PILFunc SetData(bool bit);
    PILFunc GetData(ILParamShort& sample);
    PILFunc WriteCommandInternal();
    void defineFuncWriteCommandInternal();

private:
    PILFunc SetPin(bool level, int32_t pin);
    // One bit per condition block: a block sending 1 when `bit` of `param` is
    // set, then one sending 0 when it is clear.
    void AddBitBlocks(ILFunction& il, ILParamShort& param, int32_t bit);

    std::unique_ptr<SpiProtocolParameters> parameters;
    ILParamShort gIlParamLenable;
    ILParamShort gIlParamLdisable;
    ILParamShort gIlParamSpiAddr;
    ILParamShort gIlParamSpiDataHi;
    ILParamShort gIlParamSpiDataLo;
    ILParamArray spiArr;
    std::unique_ptr<ILFunction> funcWriteCommandInternal;
    bool writeFunctionHanded = false;
};
