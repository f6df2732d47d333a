/*
 * Picks the record that the online leakage estimator learns from. Outside leakage_offline mode
 * this is the last measurement frame; in that mode it is the last leakage slot. Either is picked
 * only when use_measurement allows it. A chosen record is stored in the leakage state and counted.
 * The record, empty if none was chosen, and the position of the last measurement are returned.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Construction.h"

std::tuple<struct_OnlineLeakage&, struct_avgMeasurements, XMat<double>>
bufferMeasurements(std::string mode, struct_OnlineLeakage& OnlineLeakage,
                   const XMat<struct_avgMeasurements>& Measurements, const struct_Cfg& Cfg)
{
    const struct_indices_list_struct noLists{EmptyMatrix()};
    const XMat<double> none;
    const XMat<double> M = findMeasurementWithTag(Measurements, BufferTag::kMeasurement, none, "last", noLists);
    // The leakage slots: reserved ones first, then those already holding leakage.
    const XMat<double> reserved =
        findMeasurementWithTag(Measurements, BufferTag::kReservedForLeakage, none, "all", noLists);
    const XMat<double> leakage = findMeasurementWithTag(Measurements, BufferTag::kLeakage, none, "all", noLists);
    // A slot already holding leakage wins over a reserved one; 0 stands for no slot.
    const double lastLeakage = leakage.size() != 0    ? leakage.data()[leakage.size() - 1]
                               : reserved.size() != 0 ? reserved.data()[reserved.size() - 1]
                                                      : 0;

    const std::string& use = Cfg.Calib.OnlineLeakageSubtract.use_measurement;
    // strcmpi compares without regard to case.
    const bool offline = strcmpi(mode, "leakage_offline");
    struct_avgMeasurements chosen{EmptyMatrix()};
    bool isChosen = false;
    if (!offline && M.size() != 0 && (strcmpi(use, "measurement") || strcmpi(use, "all"))) {
        chosen = BufferSlots::slot(Measurements, M.data()[M.size() - 1]);
        isChosen = true;
    } else if (offline && lastLeakage != 0 && (strcmpi(use, "leakage") || strcmpi(use, "all"))) {
        chosen = BufferSlots::slot(Measurements, lastLeakage);
        isChosen = true;
    }
    // Nothing in the state changes when no record is chosen.
    if (isChosen) {
        OnlineLeakage.num_measurements += 1;
        OnlineLeakage.leakage_estimation_measurements = chosen;
    }
    return {OnlineLeakage, chosen, M};
}
