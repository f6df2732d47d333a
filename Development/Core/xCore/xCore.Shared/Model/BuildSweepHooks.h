#pragma once

class IInstrumentModel;

// Bracket one sweep build: every module first, then every command (device
// commands before sequencer commands), in the model's order.
void OnBuildSweepBegin(IInstrumentModel* model);
void OnBuildSweepEnd(IInstrumentModel* model);
