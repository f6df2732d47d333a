#pragma once

#include <memory>
#include <string>

#include "Libraries/Processing/Algorithm.h"
#include "Libraries/Processing/AlgorithmData.h"
#include "Libraries/Processing/AlgorithmId.h"

namespace Korvat::Processing {

// Nothing reads it; ConfigParams forces its fixed values.
struct SelkKnockKnockAlgorithmParams {};

class ISelkKnockKnockAlgorithm : public virtual IAlgorithm {
public:
    ~ISelkKnockKnockAlgorithm() override {}
    virtual void ConfigParams(const SelkKnockKnockAlgorithmParams& params) = 0;
    virtual AlgorithmId<SelkKnockKnockAlgorithmData> TakeKnockKnockDataSnapshot(bool finalize) = 0;
    virtual AlgorithmId<SelkKnockKnockMotionData> GetKnockKnockMotionStatus() = 0;
};

struct SelkKnockKnockAlgorithmImpl;

// Knock-knock scanning: every frame goes into the engine, which paints the
// wall image and registers the sensor's movement; snapshots of the image and
// of the motion status are published in pools of three.
class SelkKnockKnockAlgorithm : public Algorithm, public virtual ISelkKnockKnockAlgorithm {
public:
    explicit SelkKnockKnockAlgorithm(Korvat::Interface::Services& services);
    ~SelkKnockKnockAlgorithm() override;

    // Only stores the mode: knock-knock sends no "prepare_for_imaging".
    void Prepare(Mode mode) override;
    // Forces the imaging configuration into the knock-knock shape.
    void ConfigParams(const SelkKnockKnockAlgorithmParams& params) override;
    // An empty handle when the engine has no image; with finalize the engine's
    // final pass runs first.
    AlgorithmId<SelkKnockKnockAlgorithmData> TakeKnockKnockDataSnapshot(bool finalize) override;
    // An empty handle unless the engine reports "success".
    AlgorithmId<SelkKnockKnockMotionData> GetKnockKnockMotionStatus() override;
    // "right", "left", "up" or "down", as the user moves the sensor.
    void SetKnockKnockMotionStatus(std::string direction);

private:
    std::unique_ptr<SelkKnockKnockAlgorithmImpl> knockImpl;
};

}  // namespace Korvat::Processing
