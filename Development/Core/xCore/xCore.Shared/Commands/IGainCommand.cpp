/*
 * Shared plumbing for the gain commands. AcquireCommon binds the TR modules, port mapper and
 * general-parameter table and qualifies the per-port table name. ReadPolicy then prepares the
 * per-port lookup and caches the default row only under gain policy 1 or 2, recording that in
 * perPortReady. SetPortGain turns one port's gain into a step key, copies that key's two register
 * codes out of the caller's step table and appends the caller's write for the port's chip.
 * FindPerPortRow and GetStartAndStopColumns read the per-port table, and RequirePerPortPolicy
 * refuses per-port operations unless ReadPolicy set the flag.
 */
#include "Core/xCore/xCore.Shared/Commands/IGainCommand.h"

#include <cmath>
#include <cstdio>

#include "Core/xCore/xCore.Shared/Commands/GainSequecncerWaitController.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Database/TableBase.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/PortMapper.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Libraries/ProjectUtils/XException.h"

namespace gaincmd_detail {

constexpr ErrorsList NOT_INITIALIZED = 0xD0002;

// "%.*g" with 17 digits: 11 stays 11, 2.5 stays 2.5, NaN and infinity by name.
std::string GainText(double gain)
{
    // Forty characters hold the longest "%.17g" output, such as a sign, seventeen digits, a point
    // and a three-digit exponent, with room to spare.
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", 17, gain);
    return text;
}

}  // namespace gaincmd_detail

IGainCommand::~IGainCommand() = default;

PILFunc IGainCommand::SetPortGain(const SetSteps& steps, int port, double gain, Korvat::Utils::PowerRatioUnit unit,
                                  TableBase& stepTable, const PortWrite& write)
{
    // The function's name carries the port and gain, e.g. the prefix followed by "3_Gain_2.5_", so
    // different gains give different names.
    PILFunc il(new ILFunction(__FILE__,
                              steps.namePrefix + std::to_string(port) + "_Gain_" + gaincmd_detail::GainText(gain) + "_",
                              __LINE__, "ANY"));
    // Owned here; it gives both the chip's UID and the port number local to that chip.
    const std::unique_ptr<PortHWAddress> address = portMapper->GetPortHWAddress(port);
    // The step key is the gain in dB rounded down: 2.5 dB looks up row 2, and -0.5 dB looks up row
    // -1.
    const double key =
        std::floor(Korvat::Utils::UnitsConverter::ConvertPower(gain, unit, Korvat::Utils::PowerRatioUnit::Db));
    const double nan = std::nan("");
    // Only the first key is given; the four other keys are passed as NaN.
    stepTable.LookupImp(LOOKUP_EXACT, key, nan, nan, nan, nan);
    double code1 = 0, code2 = 0;
    stepTable.GetRowValues(nullptr, &code1, &code2);
    // The table's current result is reset only after both codes have been copied out of it.
    stepTable.GetCurrentResult()->Reset();

    // The write goes to the TR module of the port's chip, using the chip-local port number rather
    // than the instrument-wide one.
    TRModule& front = trModules.ForChip(address->GetMedusanUID());
    il->Add(write(front, address->GetPortNumber(), code1, code2));
    il->Label(steps.label);
    // The settling wait comes from the command parameter named by steps.settlingParam, or 10 when
    // that parameter is absent.
    GainSequecncerWaitController::SetWaitList(parameters_->GetValueAsIntOrDefault(steps.settlingParam, 10));
    return il;
}

std::optional<GainRange> IGainCommand::FindPerPortRow(DbQueryResult& query, const std::vector<double>& ports,
                                                      double frequencyGHz)
{
    // Statement parameters are numbered from 1: the ports take 1 to n and the frequency in MHz
    // takes n+1, so two ports at 3.5 GHz bind 3500 to parameter 3.
    const int n = static_cast<int>(ports.size());
    query.SetParameters();
    for (int i = 0; i < n; ++i)
        query.SetParameter(i + 1, ports[i]);
    query.SetParameter(n + 1, Korvat::Utils::UnitsConverter::ConvertFrequency(
                                  frequencyGHz, Korvat::Utils::FrequencyUnit::GHz, Korvat::Utils::FrequencyUnit::MHz));
    std::optional<GainRange> found;
    try {
        // The statement's comparisons are strict; rows are checked again
        // inclusively in GHz, so a frequency on a row's edge matches neither.
        for (query.Execute(); !query.EndOfTable(); query.NextRow()) {
            bool samePorts = true;
            for (int i = 0; i < n; ++i)
                samePorts = samePorts && query.Column(i)->AsDouble() == ports[i];
            // Columns 0 to n-1 hold the ports, n and n+1 the start and stop in MHz, and n+2 the
            // gain; dividing by 1000 lets the check run in GHz.
            const double start = query.Column(n)->AsDouble() / 1000;
            const double stop = query.Column(n + 1)->AsDouble() / 1000;
            if (samePorts && start <= frequencyGHz && stop >= frequencyGHz) {
                // GainRange lists stop before start.
                found = GainRange{stop, start, query.Column(n + 2)->AsDouble()};
                break;
            }
        }
        // Reached only when reading succeeds; an exception from Execute or a row returns nothing,
        // with no partial match.
        query.Reset();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return found;
}

unsigned int IGainCommand::AcquireCommon(IInstrumentModel& model, const std::string& perPortTable)
{
    trModules.Bind(model);
    portMapper = model.GetPortMapper();
    instrumentId = model.GetInstrumentID();
    generalParameters =
        std::make_unique<KeyValueTable>(instrumentId, "GeneralParametersTable", "ParamKey", "ParamValue");
    perPortTableName = Database::QualifiedTable(instrumentId, perPortTable);
    // Returns GainPolicy, or 3 when the key is absent; ReadPolicy reads the same key again on its
    // own.
    return generalParameters->GetValueAsUnsignedIntOrDefault("GainPolicy", 3);
}

bool IGainCommand::ReadPolicy(const std::string& lookupWhere, const std::string& defaultWhere, int portColumns)
{
    gainPolicy = generalParameters->GetValueAsUnsignedIntOrDefault("GainPolicy", 3);
    // Cleared first, so that a throw from either query below leaves per-port operations refused.
    perPortReady = false;
    if (!IsPerPortPolicy(gainPolicy))
        return false;
    // Prepared once and kept for later per-port lookups; only the default row is read here.
    perPortQuery = Database::GetInstance()->Prepare("SELECT * FROM " + perPortTableName + lookupWhere);
    passable_ptr<DbQueryResult> row =
        Database::GetInstance()->ExecuteQuery("SELECT * FROM " + perPortTableName + defaultWhere);
    // The default row's columns follow the ports: start at portColumns, stop at +1 and gain at +2,
    // kept as stored rather than converted to GHz.
    defaultRow = GainRange{row->Column(portColumns + 1)->AsDouble(), row->Column(portColumns)->AsDouble(),
                           row->Column(portColumns + 2)->AsDouble()};
    row->Reset();
    // Set only after both queries and the default row's reads have succeeded.
    perPortReady = true;
    return true;
}

std::vector<double> IGainCommand::GetStartAndStopColumns(int portColumns) const
{
    std::vector<double> steps;
    passable_ptr<DbQueryResult> rows = Database::GetInstance()->ExecuteQuery("SELECT * FROM " + perPortTableName + ";");
    // Flattened start, stop pairs for every row in table order, so two rows give four values.
    for (; !rows->EndOfTable(); rows->NextRow()) {
        steps.push_back(rows->Column(portColumns)->AsDouble());
        steps.push_back(rows->Column(portColumns + 1)->AsDouble());
    }
    return steps;
}

void IGainCommand::RequirePerPortPolicy(const char* operation) const
{
    // The message names the operation and the policy last read, e.g. 3 when the key is absent.
    if (!perPortReady)
        RaiseXException(1, gaincmd_detail::NOT_INITIALIZED, 0,
                        std::string(operation) + ": per-port gains need an Initialize under GainPolicy 1 or 2, not " +
                            std::to_string(gainPolicy),
                        __FILE__, operation, __LINE__);
}
