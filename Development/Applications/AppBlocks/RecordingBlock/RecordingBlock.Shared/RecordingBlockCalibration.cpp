// The chips' local-oscillator leakage calibration, run at attach when the
// instrument's "cal_enable" is not 0. The calibration run is not part of
// this build yet: enabling it fails the attach.
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Libraries/ProjectUtils/XException.h"

void RecordingBlock::CalibrateChips(IConnectedInstrument*)
{
    RaiseXException(1, 0xD0009, 0, "The local-oscillator leakage calibration is not built yet", __FILE__,
                    "ExecuteCalibration", __LINE__);
}
