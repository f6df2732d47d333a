/*
 * Builds the sequencer IL programs that tune a chip's two analog PLLs and its LO generation to a
 * requested LO frequency, and that set the DC offset and image calibration registers for it.
 * AcquireModelResources has to run before any tuning call: it creates the LOGEN, PLL,
 * loop-bandwidth and init tables, reads the general parameters and unpacks the PllFlags bits.
 * SetLoFrequency looks up the LO row, then int_synth_rf_frequencyPlanLookup looks up each enabled
 * PLL's VCO row, computes its divider and chains the logen, PLL register, LDO and lock-acquisition
 * programs, ending in a stabilization wait. The calibration and lock steps emit device-side If
 * blocks over shared ILParamShort members (the done flags, selected capacitors, lock words and
 * skip result), which later steps read. The DC values come from dcTable, filled through
 * SetFreqTable, and the image coefficients come from imageTable, filled from the database.
 */
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"

#include <cmath>
#include <limits>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"
#include "Libraries/Infra/UnitsConverter.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// Error codes handed to RAISE_XEXCEPTION by the checks and the calls that raise below.
constexpr ErrorsList INVALID_PLL_PARAMETERS = 0x80009;
constexpr ErrorsList MODE_NOT_SUPPORTED = 0xE0033;
constexpr ErrorsList FUNCTION_NOT_IMPLEMENTED = 0xE0034;
constexpr ErrorsList NOT_IMPLEMENTED = 0xE006D;

// PLL flag bits.
constexpr int SKIP_TEST_READS_FLAGS = 2;
// These constants index pllFlags, so each one is a bit position in the PllFlags hex parameter.
constexpr int TRY_ALL_CAPS = 3;
constexpr int ROBUST_LOCK_DETECT = 4;
constexpr int VCOCAL_ONLY = 5;
constexpr int RECALIBRATE = 6;
constexpr int ALTERNATIVE_LDO = 8;
constexpr int LDO_PER_SUBBAND = 9;

// Passed as the key for every lookup slot a table query does not use.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Status bits of the PLLs' status words.
constexpr uint16_t CALIBRATION_DONE = 1;
// Tested against the lock words read from each PLL's status0 register.
constexpr uint16_t LOCK_DETECT = 4;

// The capacitor bank's bounds that VerifyBounds checks the selection against.
constexpr int CAPACITOR_LOWER = 0;
// Bounds handed to VerifyBounds for both selected-capacitor words.
constexpr int CAPACITOR_UPPER = 64;

// The returned PILFunc takes ownership of the new ILFunction. __FILE__ and __LINE__ expand inside
// this helper, so every program built here carries the same location and differs only in its
// signature text.
PILFunc NewIl(const std::string& signature, bool isVirtual = false)
{
    return PILFunc(new ILFunction(__FILE__, (isVirtual ? "virtual " : "") + std::string("PILFunc ") +
                                                "MedusanAnalogSynthModule::" + signature,
                                  __LINE__, "ANY"));
}

// A frequency brought to whole MHz, a half going down.
double WholeMhz(double gigahertz)
{
    // Worked example: 8.0125 GHz gives 8012.5 - 0.5 = 8012, and ceil keeps 8012, so the result is
    // 8.012. 8.0126 GHz gives 8012.1, which ceil lifts to 8013, so the result is 8.013.
    return std::ceil(1000.0 * gigahertz - 0.5) / 1000.0;
}

// Truncation toward zero that stays defined for values no int holds.
int TruncToInt(double value)
{
    // NaN is the only value that compares unequal to itself, and it maps to 0. Out-of-range values
    // clamp, because casting them straight to int would be undefined behavior.
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Bands 1 and 3 share the path bits written through this test in the bias and logen registers.
bool OneOrThree(Korvat::RFBand band)
{
    return band == 1 || band == 3;
}

// The exact-match row of a numeric table (at most six columns), the query
// reset afterwards.
template <std::size_t N>
std::array<double, N> ExactRow(TableBase& table, double k1, double k2 = NaN)
{
    // The out array and GetRowValues always take six slots, so slots beyond N are passed as null
    // pointers.
    static_assert(N <= 6);
    std::array<double, N> row{};
    double* out[6] = {};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = &row[i];
    // Exact match on the given keys; NaN fills the key slots that this table does not use.
    table.LookupImp(LOOKUP_EXACT, k1, k2, NaN, NaN, NaN);
    table.GetRowValues(out[0], out[1], out[2], out[3], out[4], out[5]);
    // Resets the query so that the next lookup on the same table starts fresh. When there is no
    // current result, nothing is reset.
    if (DbQueryResult* result = table.GetCurrentResult())
        result->Reset();
    return row;
}

// The per-PLL registers; both blocks share their layouts.
struct PllAddresses {
    // One address per register, in the field order used by the PLL_REGISTERS initializers.
    uint16_t div, sdHigh, sdLow, digRst, cfg0, cfg1, vcocal, status0, status1;
};
// Index 0 holds the 0x50xx block and index 1 the 0x40xx block. The low byte of each register is
// the same in both blocks.
constexpr PllAddresses PLL_REGISTERS[2] = {
    {0x50D0, 0x50C3, 0x50C2, 0x50C1, 0x50C0, 0x50D1, 0x50D2, 0x50C7, 0x50D7},
    {0x40D0, 0x40C3, 0x40C2, 0x40C1, 0x40C0, 0x40D1, 0x40D2, 0x40C7, 0x40D7},
};

// A register of one PLL in the layout both blocks share.
template <typename Layout>
struct At : Layout {
    // Replaces the layout's address, so one typed register layout from Regs can be aimed at either
    // PLL block.
    explicit At(uint16_t address) { this->address = address; }
};

// An LDO setting of a PLL's CFG0: bits 3 and 11 with the LDO code in bits
// 13-14; a value outside 0-3 leaves the code bits untouched.
void LdoBits(RegisterField* fields, int ldo)
{
    // Maps ldo to the written code: 0 gives 0, 1 gives 3, 2 gives 2, and 3 gives 1.
    static constexpr int CODE[] = {0, 3, 2, 1};
    fields[1].SetValue(1);
    fields[8].SetValue(1);
    if (ldo >= 0 && ldo <= 3)
        fields[10].SetValue(CODE[ldo]);
}

void WriteBits(ILFunction& il, const RegisterBase& reg)
{
    // Passes the touched mask along with the value, so only fields set through SetValue are meant
    // to change. Whole-register writes use il.Write instead.
    il.WriteBit(reg.address, reg.touched, reg.value);
}

// Rows of the LO generation's band switches shared by the full set-up and
// the band-only one: both LONET biases and the DAC reference.
void BandRows(ILFunction& il, Korvat::RFBand band0, Korvat::RFBand band1)
{
    // The 0x5100 bias block follows band0 and the 0x4100 block follows band1; field 7 is set on
    // both.
    Regs::RF::BIAS::CFG0_LONET_BIAS lonet0(0x5100), lonet1(0x4100);
    lonet0.fields[5].SetValue(OneOrThree(band0));
    lonet0.fields[7].SetValue(1);
    lonet1.fields[5].SetValue(OneOrThree(band1));
    lonet1.fields[7].SetValue(1);
    WriteBits(il, lonet0);
    WriteBits(il, lonet1);

    Regs::RF1::LOGEN_RF1RF2_DAC_REF dac;
    // These are one-hot band bits for each side. For band 4 the pairing flips: field 6 follows
    // band1 and field 7 follows band0.
    dac.fields[2].SetValue(band0 == 2);
    dac.fields[3].SetValue(band1 == 2);
    dac.fields[4].SetValue(band0 == 3);
    dac.fields[5].SetValue(band1 == 3);
    dac.fields[6].SetValue(band1 == 4);
    dac.fields[7].SetValue(band0 == 4);
    // Set explicitly, so that field 8 is among the touched bits and is written as 0.
    dac.fields[8].SetValue(0);
    WriteBits(il, dac);
}

// Bits 8-15 of the LO generation's configuration: the band paths.
void LogenBandBits(Regs::RF1::LOGEN_RF1RF2_LOGEN_CFG& logen, Korvat::RFBand band0, Korvat::RFBand band1)
{
    // Worked example: band0 = 3 and band1 = 1 set fields 4, 5, 6 and 11 and clear fields 7 to 10.
    logen.fields[4].SetValue(OneOrThree(band1));
    logen.fields[5].SetValue(OneOrThree(band0));
    logen.fields[6].SetValue(band1 == 1);
    logen.fields[7].SetValue(band0 == 1);
    logen.fields[8].SetValue(band1 == 2);
    logen.fields[9].SetValue(band0 == 2);
    logen.fields[10].SetValue(band1 == 3);
    logen.fields[11].SetValue(band0 == 3);
}

// A DC offset register of lineup 0 or 1, whole, the value's low 16 bits; any
// other lineup writes nothing.
void WriteDc(ILFunction& il, const std::array<uint16_t, 2>& addresses, int value, int lineup)
{
    // The address array has only two entries, so this guard keeps the index in range.
    if (lineup != 0 && lineup != 1)
        return;
    RegisterBase reg(addresses[static_cast<std::size_t>(lineup)]);
    RegisterField{16, 0, &reg}.SetValue(value);
    il.Write(reg);
}

}  // namespace

// Model tables are not loaded here. Each ILParamShort gets its label so that generated IL can name
// it. RFSource and SynthMode come from the module's parameter row, and a SynthMode of 0 is what
// lets SetLoFrequency allow fractional division.
MedusanAnalogSynthModule::MedusanAnalogSynthModule(HWModuleInfo& info)
    : ISynthModule(info), chipAddress(ParseChipAddress(info))
{
    isPll0CalibDone.SetParamLabel("isPll0CalibDone", __FILE__);
    isPll1CalibDone.SetParamLabel("isPll1CalibDone", __FILE__);
    selCap_pll0.SetParamLabel("selCap_pll0", __FILE__);
    selCap_pll1.SetParamLabel("selCap_pll1", __FILE__);
    skipCalibrationResult.SetParamLabel("skipCalibrationResult", __FILE__);
    lockdet_pll0.SetParamLabel("lockdet_pll0", __FILE__);
    lockdet_pll1.SetParamLabel("lockdet_pll1", __FILE__);
    rfSource = parameters_->GetValueAsInt("RFSource");
    synthMode = parameters_->GetValueAsInt("SynthMode");
}

MedusanAnalogSynthModule::~MedusanAnalogSynthModule() = default;

// Factory that hands the module over as an IHWModule owned by the caller.
std::unique_ptr<IHWModule> MedusanAnalogSynthModule::BuildMedusanAnalogSynthModule(HWModuleInfo& info)
{
    return std::make_unique<MedusanAnalogSynthModule>(info);
}

// Only logenTable and initTable are tested, but AcquireModelResources creates pllTable and
// lbwTable alongside them.
void MedusanAnalogSynthModule::RequireModelResources(const char* function, int line) const
{
    if (!logenTable || !initTable)
        RaiseModelResourcesMissing(GetAppID(), function, line);
}

void MedusanAnalogSynthModule::AcquireModelResources(IInstrumentModel& model)
{
    // The chip's hardware alias prefix selects this chip's rows in each table.
    const std::string prefix = chipAddress->GetHwAliasPrefix();
    const std::string instrument = model.GetInstrumentID();
    GeneralParametersTable general(instrument, "");
    Database* database = Database::GetInstance();
    lbwTable = std::make_unique<Lbw_TABLE>(database, instrument, prefix);
    pllTable = std::make_unique<PLL_TABLE>(database, instrument, prefix);
    logenTable = std::make_unique<LOGEN_TABLE>(database, instrument, prefix);
    initTable = std::make_unique<MedusanInitTable>(instrument, prefix);

    // Absent keys default to calibration off, IQ calibration off and backward-compatible code on.
    calibrationEnable = general.GetValueAsUnsignedIntOrDefault("cal_enable", 0) != 0;
    iqCalibrationEnable = general.GetValueAsUnsignedIntOrDefault("enableIqCalibration", 0) != 0;
    backwardCompatibleCode = general.GetValueAsUnsignedIntOrDefault("SeqCodeBackwardCompetability", 1) != 0;

    // The default 0x182 sets bits 1, 7 and 8, which turns ALTERNATIVE_LDO on and leaves the other
    // flags named here off.
    const unsigned flags = parameters_->GetHexValueAsUnsignedIntOrDefault("PllFlags", 0x182);
    // Bit i of the parameter becomes pllFlags[i], starting from the low bit.
    for (std::size_t i = 0; i < pllFlags.size(); ++i)
        pllFlags[i] = ((flags >> i) & 1u) != 0;

    // These keys have no defaults, unlike the ones read above.
    digitalPllClockMHz = general.GetValueAsUnsignedInt("DigitalPllCloclInMhz");
    referenceClockGHz = general.GetValueAsDouble("ReferenceClockInGHz");
    const unsigned stabilization = general.GetValueAsUnsignedInt("PllStabilizationTimeInUs");
    // Cycles of the sequencer, which runs at half the digital PLL clock.
    pllStabilizationWait = static_cast<int>((stabilization + 5) * digitalPllClockMHz * 0.5);
    // Worked example: 7 µs at 800 MHz gives 7 * 800 * 0.5 = 2800 cycles, which
    // Sub_RecalAlternativeLDOVolt waits after each LDO change.
    ldoSettleWait = static_cast<int>(7.0 * digitalPllClockMHz * 0.5);

    // imageTable is filled only here, so it is loaded only when IQ calibration is enabled.
    if (iqCalibrationEnable)
        ReadImageCalibrationValuesFromDB(instrument);
}

PILFunc MedusanAnalogSynthModule::InitializeParametersFromMedusanInitTable()
{
    RequireModelResources(__func__, __LINE__);
    // The explicit signature string labels the program built by the free function of the same
    // name.
    return ::InitializeParametersFromMedusanInitTable(
        *initTable, "PILFunc MedusanAnalogSynthModule::InitializeParametersFromMedusanInitTable()");
}

PILFunc MedusanAnalogSynthModule::Initialize()
{
    // The init-table parameters come first, and the chip defaults are appended after them.
    PILFunc il = NewIl("Initialize()", true);
    il->Add(InitializeParametersFromMedusanInitTable());
    AppendChipInitDefaults(*il);
    return il;
}

// The third argument is ignored. The program needs the model tables that AcquireModelResources
// loads.
PILFunc MedusanAnalogSynthModule::SetLoFrequency(double loFrequency, bool* pll1AboveLo, bool)
{
    RequireModelResources(__func__, __LINE__);
    PILFunc il = NewIl("SetLoFrequency(double, bool*, bool)", true);
    // The LO in GHz is used only for the pll1AboveLo comparison.
    const double lo = Korvat::Utils::UnitsConverter::ConvertFrequency(loFrequency, Korvat::Utils::MHz,
                                                                      Korvat::Utils::GHz);
    // Rounded in MHz, as asked: through GHz a half (77012.5) can land a
    // rounding error above itself and go up.
    const double key = std::ceil(loFrequency - 0.5) / 1000.0;
    // Columns of the LO row: 0 goes to the DC setup, 1 is the band, 2 and 4 are the PLL
    // frequencies in GHz, and 3 and 5 are their enable flags. Worked example: 77012.5 MHz gives
    // ceil(77012.0) / 1000 = 77.012.
    const auto row = ExactRow<6>(*logenTable, key);
    const double pll0 = WholeMhz(row[2]);
    const double pll1 = WholeMhz(row[4]);
    // A PLL is enabled only when its column is exactly 1.0.
    const bool pll0Enable = row[3] == 1.0;
    const bool pll1Enable = row[5] == 1.0;
    // This one band is passed for both PLL sides below.
    const Korvat::RFBand band = TruncToInt(row[1]);

    if (calibrationEnable)
        il->Add(SetDCIandDCQregisters(row[0]));
    if (iqCalibrationEnable)
        il->Add(SetIqValues(Korvat::Utils::UnitsConverter::ConvertFrequency(pll0, Korvat::Utils::GHz,
                                                                            Korvat::Utils::MHz)));
    // Fractional division is allowed only when SynthMode is 0.
    il->Add(int_synth_rf_frequencyPlanLookup(pll0, pll1, band, band, referenceClockGHz, pll0Enable, pll1Enable,
                                             synthMode == 0));
    // Computed on the host while the program is built, from table values. Worked example: an LO of
    // 77.012 GHz with PLL1 enabled at 77.5 GHz gives true. The result is false whenever PLL1 is
    // disabled.
    if (pll1AboveLo != nullptr)
        *pll1AboveLo = pll1Enable && pll1 > lo;
    return il;
}

PILFunc MedusanAnalogSynthModule::int_synth_rf_frequencyPlanLookup(double pll0FrequencyGHz, double pll1FrequencyGHz,
                                                                   Korvat::RFBand band0, Korvat::RFBand band1,
                                                                   double referenceClock, bool pll0Enable,
                                                                   bool pll1Enable, bool fractionalAllowed)
{
    RequireModelResources(__func__, __LINE__);
    PILFunc il = NewIl("int_synth_rf_frequencyPlanLookup(double, double, Korvat::RFBand, Korvat::RFBand, double, "
                       "bool, bool, bool)");
    const bool enable[2] = {pll0Enable, pll1Enable};
    const double frequency[2] = {pll0FrequencyGHz, pll1FrequencyGHz};
    // vcoSelect, initialCapacitor, ldoCtrl per PLL.
    double vco[2][3] = {{1, 1, 0}, {1, 1, 0}};
    for (int i = 0; i < 2; ++i) {
        if (!enable[i])
            continue;
        // Keyed on the PLL index and its frequency; columns 2 to 4 hold the three VCO values.
        const auto row = ExactRow<5>(*pllTable, i, frequency[i]);
        vco[i][0] = row[2];
        vco[i][1] = row[3];
        vco[i][2] = row[4];
    }
    // Raises before any program is added, for any negative value in either PLL's row.
    for (const auto& values : vco)
        for (double v : values)
            if (v < 0)
                RAISE_XEXCEPTION(1, INVALID_PLL_PARAMETERS, 0, "");

    // Emission order: logen, then each PLL's registers, then the LDO, then lock acquisition, then
    // the stabilization wait.
    il->Add(ExtSetLogenParameters(pll0Enable, pll1Enable, band0, band1, TruncToInt(vco[0][0]),
                                  TruncToInt(vco[1][0])));
    for (int i = 0; i < 2; ++i) {
        int integer = 0, fractionLow = 0, fractionHigh = 0;
        bool fractional = false;
        if (enable[i]) {
            ExtPll_calculateDivider(frequency[i], referenceClock, &integer, &fractionLow, &fractionHigh, &fractional);
            // The fractional mode bit is set only when SynthMode allowed it.
            fractional = fractional && fractionalAllowed;
        }
        // A disabled PLL still gets the bandwidth of the default VCO (1, 1).
        const double lbw = ExactRow<3>(*lbwTable, vco[i][0], vco[i][1])[2];
        // The loop bandwidth is truncated here and masked to 10 bits in ExtSetPllRegisters.
        il->Add(ExtSetPllRegisters(i, enable[i], TruncToInt(vco[i][0]), fractional, integer, fractionHigh, fractionLow,
                                   TruncToInt(lbw)));
    }
    il->Add(ExtSetLDOVoltage(pll0Enable, pll1Enable, TruncToInt(vco[0][2]), TruncToInt(vco[1][2])));
    il->Add(ExtPllAcquiringLock(pll0Enable, pll1Enable, TruncToInt(vco[0][1]), TruncToInt(vco[1][1])));
    // Waits pllStabilizationWait cycles, as computed in AcquireModelResources, after all the PLL
    // writes.
    il->Wait(static_cast<uint32_t>(pllStabilizationWait));
    return il;
}

void MedusanAnalogSynthModule::ExtPll_calculateDivider(double frequencyGHz, double referenceClock, int* integer,
                                                       int* fractionLow, int* fractionHigh, bool* fractional)
{
    // VCO = 2 x ref x (64 + integer + fraction / 2^21); the 64 is not written.
    const double x = (frequencyGHz + 1e-10) * 0.5 / referenceClock - 64;
    const int whole = TruncToInt(x);
    // Continuing the example, 0.125 * 2^21 = 262144, which is 0x40000. That gives fractionLow 0,
    // fractionHigh 4 and fractional true. A whole quotient gives fraction 0 and an integer-only
    // divider.
    const int fraction = TruncToInt((x - whole) * 2097152);
    *integer = whole;
    *fractionLow = fraction & 0xFFFF;
    *fractionHigh = fraction >> 16;
    *fractional = fraction != 0;
}

PILFunc MedusanAnalogSynthModule::ExtSetPllRegisters(int pll, bool enable, int vcoSelect, bool fractional,
                                                     int integer, int fractionHigh, int fractionLow, int lbw)
{
    PILFunc il = NewIl("ExtSetPllRegisters(int, bool, int, bool, int, int, int, int)");
    // Any pll value other than 0 selects the second block.
    const PllAddresses& a = PLL_REGISTERS[pll == 0 ? 0 : 1];

    At<Regs::RF2::CFG1_PLL_DIV> div(a.div);
    // The second field receives integer >> 10; for example, 1100 gives 1 there.
    div.fields[0].SetValue(integer);
    div.fields[1].SetValue(integer >> 10);
    il->Write(div);

    At<Regs::RF2::CFG0_PLL_SD_H> sdHigh(a.sdHigh);
    sdHigh.fields[0].SetValue(0);
    sdHigh.fields[1].SetValue(fractionHigh & 0x1F);
    il->Write(sdHigh);

    // The low 16 fraction bits are written as a whole register.
    RegisterBase sdLow(a.sdLow);
    sdLow.Assign(static_cast<uint16_t>(fractionLow));
    il->Write(sdLow);

    // The loop bandwidth goes in masked to 10 bits, and fields 2 and 3 are forced to 1.
    At<Regs::RF2::CFG0_PLL_DIG_RST> digRst(a.digRst);
    digRst.fields[0].SetValue(lbw & 0x3FF);
    digRst.fields[1].SetValue(0);
    digRst.fields[2].SetValue(1);
    digRst.fields[3].SetValue(1);
    il->Write(digRst);

    At<Regs::RF2::CFG1_PLL_CFG1> cfg1(a.cfg1);
    // The enable value drives both field 0 and field 10, and only the touched fields are written.
    cfg1.fields[0].SetValue(enable);
    cfg1.fields[1].SetValue(vcoSelect & 3);
    cfg1.fields[5].SetValue(fractional);
    cfg1.fields[10].SetValue(enable);
    WriteBits(*il, cfg1);
    return il;
}

PILFunc MedusanAnalogSynthModule::ExtSetLogenParameters(bool pll0Enable, bool pll1Enable, Korvat::RFBand band0,
                                                        Korvat::RFBand band1, int vcoSelect0, int vcoSelect1)
{
    PILFunc il = NewIl("ExtSetLogenParameters(bool, bool, Korvat::RFBand, Korvat::RFBand, int, int)");
    const bool enable[2] = {pll0Enable, pll1Enable};
    const Korvat::RFBand band[2] = {band0, band1};
    // RF2's bias block serves PLL 0, RF1's PLL 1.
    const uint16_t biasBase[2] = {0x5100, 0x4100};
    for (int i = 0; i < 2; ++i) {
        // The register at base + 1 is CTRL0 and the one at base + 2 is CTRL1, one pair per PLL.
        Regs::RF::BIAS::CFG0_BIAS_CTRL0 ctrl0(static_cast<uint16_t>(biasBase[i] + 1));
        ctrl0.fields[0].SetValue(1);
        ctrl0.fields[2].SetValue(band[i] == 1);
        ctrl0.fields[4].SetValue(0);
        ctrl0.fields[6].SetValue(0);
        ctrl0.fields[8].SetValue(1);
        ctrl0.fields[10].SetValue(enable[i]);
        WriteBits(*il, ctrl0);
    }
    for (int i = 0; i < 2; ++i) {
        Regs::RF::BIAS::CFG0_BIAS_CTRL1 ctrl1(static_cast<uint16_t>(biasBase[i] + 2));
        ctrl1.fields[0].SetValue(OneOrThree(band[i]));
        ctrl1.fields[2].SetValue(band[i] == 3);
        ctrl1.fields[4].SetValue(1);
        ctrl1.fields[6].SetValue(1);
        WriteBits(*il, ctrl1);
    }
    BandRows(*il, band0, band1);

    Regs::RF1::LOGEN_RF1RF2_LOGEN_CFG logen;
    logen.fields[0].SetValue(0);
    logen.fields[1].SetValue(1);
    // PLL1's VCO selection passes through RegisterBits::Place and is kept to four bits; PLL0's is
    // kept to two bits.
    logen.fields[2].SetValue(static_cast<int>(RegisterBits::Place(1, vcoSelect1) & 0xF));
    logen.fields[3].SetValue(vcoSelect0 & 3);
    LogenBandBits(logen, band0, band1);
    // The full-tune path writes this register whole, while ExtSetRFBand writes only its touched
    // fields.
    il->Write(logen);

    Regs::RF1::LOGEN_RF1RF2_LPF_CFG lpf;
    lpf.fields[3].SetValue(1);
    // The LPF follows PLL0's VCO selection.
    lpf.fields[4].SetValue(vcoSelect0 & 3);
    WriteBits(*il, lpf);
    return il;
}

PILFunc MedusanAnalogSynthModule::ExtSetRFBand(Korvat::RFBand band0, Korvat::RFBand band1)
{
    // Sets the band paths only: no VCO selection, divider or enable from the PLL rows is written.
    PILFunc il = NewIl("ExtSetRFBand(Korvat::RFBand, Korvat::RFBand)");
    const Korvat::RFBand band[2] = {band0, band1};
    const uint16_t biasBase[2] = {0x5100, 0x4100};
    for (int i = 0; i < 2; ++i) {
        Regs::RF::BIAS::CFG0_BIAS_CTRL0 ctrl0(static_cast<uint16_t>(biasBase[i] + 1));
        // Band 0 clears the enables in fields 0 and 8; any other band sets them.
        ctrl0.fields[0].SetValue(band[i] != 0);
        ctrl0.fields[2].SetValue(band[i] == 1);
        ctrl0.fields[8].SetValue(band[i] != 0);
        WriteBits(*il, ctrl0);
    }
    for (int i = 0; i < 2; ++i) {
        Regs::RF::BIAS::CFG0_BIAS_CTRL1 ctrl1(static_cast<uint16_t>(biasBase[i] + 2));
        ctrl1.fields[0].SetValue(OneOrThree(band[i]));
        ctrl1.fields[2].SetValue(band[i] == 3);
        ctrl1.fields[4].SetValue(band[i] != 0);
        ctrl1.fields[6].SetValue(band[i] != 0);
        WriteBits(*il, ctrl1);
    }
    BandRows(*il, band0, band1);

    Regs::RF1::LOGEN_RF1RF2_LOGEN_CFG logen;
    logen.fields[0].SetValue(0);
    LogenBandBits(logen, band0, band1);
    // Only field 0 and the band fields 4 to 11 are touched, so the VCO selection fields keep their
    // device values.
    WriteBits(*il, logen);
    return il;
}

PILFunc MedusanAnalogSynthModule::ExtSetLDOVoltage(bool, bool, int ldo0, int ldo1)
{
    // Raises before any program is built when LDO_PER_SUBBAND is set.
    if (pllFlags[LDO_PER_SUBBAND])
        RAISE_XEXCEPTION(1, MODE_NOT_SUPPORTED, 0, "SetLdoVoltPerSubband");
    PILFunc il = NewIl("ExtSetLDOVoltage(bool, bool, int, int)");
    Regs::RF2::CFG0_PLL_CFG0 pll0;
    Regs::RF1::PLL1_CFG0_PLL_CFG0 pll1;
    LdoBits(pll0.fields, ldo1);
    LdoBits(pll1.fields, ldo0);
    WriteBits(*il, pll0);
    WriteBits(*il, pll1);
    return il;
}

PILFunc MedusanAnalogSynthModule::ExtPllAcquiringLock(bool pll0Enable, bool pll1Enable, int initialCapacitor0,
                                                      int initialCapacitor1)
{
    PILFunc il = NewIl("ExtPllAcquiringLock(bool, bool, int, int)");
    const int capacitor[2] = {initialCapacitor0, initialCapacitor1};
    for (int i = 0; i < 2; ++i) {
        // Capacitor into bits 11-15, calibration armed (bit 1), bits 0 and 4-6 cleared.
        At<Regs::RF2::CFG1_PLL_VCOCAL> vcocal(PLL_REGISTERS[i].vcocal);
        vcocal.fields[0].SetValue(0);
        vcocal.fields[1].SetValue(1);
        vcocal.fields[3].SetValue(0);
        vcocal.fields[6].SetValue(capacitor[i]);
        WriteBits(*il, vcocal);
    }
    // With VCOCAL_ONLY set, the program stops after arming: there is no auto-calibration, readback
    // or recalibration.
    if (pllFlags[VCOCAL_ONLY])
        return il;

    // A disabled PLL counts as calibrated.
    isPll0CalibDone = static_cast<uint16_t>(pll0Enable ? 0 : 1);
    isPll1CalibDone = static_cast<uint16_t>(pll1Enable ? 0 : 1);
    // Sub_TunePll_AutoCal_Conditional tests the done flags, so they are assigned before it is
    // built. A disabled PLL starting at 1 skips its calibration writes.
    il->Add(Sub_TunePll_AutoCal_Conditional(initialCapacitor0, initialCapacitor1));
    // The capacitor words start at 0 before the status1 reads fill them.
    selCap_pll0 = static_cast<uint16_t>(0);
    selCap_pll1 = static_cast<uint16_t>(0);
    il->Add(Sub_TunePll_ReadAndVerifyCapacitors());
    // With RECALIBRATE set, the done flags are rebuilt from status1, and a recalibration runs on
    // the device when the skip test allows it.
    if (pllFlags[RECALIBRATE]) {
        il->Add(Sub_CalibDone_Set_by_CapReg());
        il->Add(Sub_Run_Chosen_Recalibration_IfCalNotDone(pll0Enable, pll1Enable, initialCapacitor0,
                                                          initialCapacitor1));
    }
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_TunePll_AutoCal_Conditional(int initialCapacitor0, int initialCapacitor1)
{
    PILFunc il = NewIl("Sub_TunePll_AutoCal_Conditional(int, int)");
    // Without backward-compatible code, the program is empty and no calibration write is emitted.
    if (!backwardCompatibleCode)
        return il;
    ILParamShort* done[2] = {&isPll0CalibDone, &isPll1CalibDone};
    const int capacitor[2] = {initialCapacitor0, initialCapacitor1};
    for (int i = 0; i < 2; ++i) {
        // The check happens at run time on the device, one PLL at a time, against that PLL's done
        // flag.
        il->If(*done[i] == 0);
        // Whole register: first capacitor 3 armed, then the initial one with
        // the calibration started (bit 0).
        for (const auto& [cap, start] : {std::pair{3, 0}, std::pair{capacitor[i], 1}}) {
            At<Regs::RF2::CFG1_PLL_VCOCAL> vcocal(PLL_REGISTERS[i].vcocal);
            // Every field is zeroed first, so the whole register is touched and bits that are not
            // set go out as 0.
            for (RegisterField& field : vcocal.fields)
                field.SetValue(0);
            vcocal.fields[0].SetValue(start);
            vcocal.fields[1].SetValue(1);
            vcocal.fields[6].SetValue(cap);
            WriteBits(*il, vcocal);
        }
        il->EndIf();
    }
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_TunePll_ReadAndVerifyCapacitors()
{
    PILFunc il = NewIl("Sub_TunePll_ReadAndVerifyCapacitors()");
    // The status1 word of each PLL is read as its selected capacitor.
    il->Read(PLL_REGISTERS[0].status1, selCap_pll0);
    il->Read(PLL_REGISTERS[1].status1, selCap_pll1);
    // The bounds checks are emitted only with backward-compatible code.
    if (backwardCompatibleCode) {
        il->Add(VerifyBounds(selCap_pll0, CAPACITOR_LOWER, CAPACITOR_UPPER));
        il->Add(VerifyBounds(selCap_pll1, CAPACITOR_LOWER, CAPACITOR_UPPER));
    }
    return il;
}

// Kept as the device code has always had it: the error (the lower bound) is
// stored when the value is inside the bounds, never when it is outside.
PILFunc MedusanAnalogSynthModule::VerifyBounds(ILParamShort& param, int lower, int upper)
{
    PILFunc il = NewIl("VerifyBounds(ILParamShort&, int, int)");
    il->If(param > static_cast<uint16_t>(lower));
    il->SetError(static_cast<uint32_t>(lower), false);
    il->EndIf();
    il->If(param < static_cast<uint16_t>(upper));
    il->SetError(static_cast<uint32_t>(lower), false);
    il->EndIf();
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_CalibDone_Set_by_CapReg()
{
    PILFunc il = NewIl("Sub_CalibDone_Set_by_CapReg()");
    ILParamShort* done[2] = {&isPll0CalibDone, &isPll1CalibDone};
    for (int i = 0; i < 2; ++i) {
        // The raw status1 word is read into the flag, then replaced by 1 or 0 from its
        // CALIBRATION_DONE bit. For example, 0x0021 becomes 1.
        il->Read(PLL_REGISTERS[i].status1, *done[i]);
        // The compiler's if/else: the then-part closes before the else opens.
        il->If(*done[i] & CALIBRATION_DONE);
        il->Write(*done[i], 1);
        il->EndIf();
        il->Else();
        il->Write(*done[i], 0);
        il->EndIf();
    }
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_Run_Chosen_Recalibration_IfCalNotDone(bool pll0Enable, bool pll1Enable,
                                                                            int initialCapacitor0,
                                                                            int initialCapacitor1)
{
    PILFunc il = NewIl("Sub_Run_Chosen_Recalibration_IfCalNotDone(bool, bool, int, int)");
    // The skip test fills skipCalibrationResult, and the recalibration runs on the device only
    // when that result is 0.
    il->Add(Sub_TestOkToSkipRecalibration());
    il->If(skipCalibrationResult == 0);
    il->Add(Sub_Run_Chosen_Recalibration(pll0Enable, pll1Enable, initialCapacitor0, initialCapacitor1));
    il->EndIf();
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_TestOkToSkipRecalibration()
{
    PILFunc il = NewIl("Sub_TestOkToSkipRecalibration()");
    // With the flag off, the result is always 0, so recalibration always runs.
    if (!pllFlags[SKIP_TEST_READS_FLAGS]) {
        il->Write(skipCalibrationResult, 0);
        return il;
    }
    // Parameter memory is laid out anew on every page: start from "skip"
    // rather than from whatever word the page left there.
    il->Write(skipCalibrationResult, 1);
    // With done flags of 0 or 1, the skip result ends as 1 only when both are 1. For example, PLL0
    // at 1 and PLL1 at 0 clears it.
    il->If(isPll0CalibDone == 0);
    il->Write(skipCalibrationResult, 0);
    il->EndIf();
    il->If(isPll0CalibDone == 1);
    il->If(isPll1CalibDone == 0);
    il->Write(skipCalibrationResult, 0);
    il->EndIf();
    il->EndIf();
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_Run_Chosen_Recalibration(bool pll0Enable, bool pll1Enable,
                                                               int initialCapacitor0, int initialCapacitor1)
{
    PILFunc il = NewIl("Sub_Run_Chosen_Recalibration(bool, bool, int, int)");
    // The branch is chosen on the host in this order: ALTERNATIVE_LDO, then TRY_ALL_CAPS, then the
    // plus-or-minus-one scheme. The default PllFlags selects the first.
    if (pllFlags[ALTERNATIVE_LDO])
        il->Add(Sub_RecalAlternativeLDOVolt(pll0Enable, pll1Enable, initialCapacitor0, initialCapacitor1));
    else if (pllFlags[TRY_ALL_CAPS])
        il->Add(Func_TunePLL_CalibrationOverrideScheme_TryAllCaps());
    else
        il->Add(Func_TunePLL_CalibrationOverrideScheme_PlusMinusOne());
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_RecalAlternativeLDOVolt(bool, bool, int initialCapacitor0,
                                                              int initialCapacitor1)
{
    PILFunc il = NewIl("Sub_RecalAlternativeLDOVolt(bool, bool, int, int)");
    ILParamShort* done[2] = {&isPll0CalibDone, &isPll1CalibDone};
    // LDO codes 3, 2, 1, then a pass at the code the last one left.
    for (int pass = 1; pass <= 4; ++pass) {
        for (int i = 0; i < 2; ++i) {
            // Each pass aims CFG0 at the PLL's own block, and it is written only while that PLL is
            // not yet done, so a calibrated PLL keeps its LDO.
            At<Regs::RF2::CFG0_PLL_CFG0> cfg0(PLL_REGISTERS[i].cfg0);
            LdoBits(cfg0.fields, pass);
            il->If(*done[i] == 0);
            WriteBits(*il, cfg0);
            il->EndIf();
        }
        // The LDO settles for ldoSettleWait cycles before calibration is retried.
        il->Wait(static_cast<uint32_t>(ldoSettleWait));
        il->Add(Sub_TunePll_AutoCal_Conditional(initialCapacitor0, initialCapacitor1));
        il->Add(Sub_TunePll_ReadAndVerifyCapacitors());
        // Each pass then reruns calibration, capacitor readback, the lock check and the skip test,
        // in that order, so the skip result reflects this pass.
        il->Add(Sub_CalibDone_OR_by_Lockdet_AND_CapReg());
        il->Add(Sub_TestOkToSkipRecalibration());
        il->If(skipCalibrationResult != 0);
        il->EndWhile(true);
        il->EndIf();
    }
    return il;
}

PILFunc MedusanAnalogSynthModule::Sub_CalibDone_OR_by_Lockdet_AND_CapReg()
{
    PILFunc il = NewIl("Sub_CalibDone_OR_by_Lockdet_AND_CapReg()");
    il->Add(Func_checkRobustLockDet());
    ILParamShort* done[2] = {&isPll0CalibDone, &isPll1CalibDone};
    ILParamShort* lockdet[2] = {&lockdet_pll0, &lockdet_pll1};
    for (int i = 0; i < 2; ++i) {
        // A done flag is set to 1 only when its CALIBRATION_DONE bit and the matching lock word's
        // LOCK_DETECT bit are both set; otherwise it is left as it was.
        il->If(*done[i] & CALIBRATION_DONE);
        il->If(*lockdet[i] & LOCK_DETECT);
        il->Write(*done[i], 1);
        il->EndIf();
        il->EndIf();
    }
    return il;
}

PILFunc MedusanAnalogSynthModule::Func_checkRobustLockDet()
{
    PILFunc il = NewIl("Func_checkRobustLockDet()");
    ILParamShort* lockdet[2] = {&lockdet_pll0, &lockdet_pll1};
    // The status word when it shows lock, else 0.
    auto readLock = [&](int i) {
        il->Read(PLL_REGISTERS[i].status0, *lockdet[i]);
        // Setting inverted turns the bit test into "LOCK_DETECT clear".
        ILCondition* unlocked = *lockdet[i] & LOCK_DETECT;
        unlocked->inverted = true;
        il->If(unlocked);
        il->Write(*lockdet[i], 0);
        il->EndIf();
    };
    readLock(0);
    readLock(1);
    // A PLL that read unlocked once stays 0; a locked one must read locked
    // every time.
    if (pllFlags[ROBUST_LOCK_DETECT]) {
        // With the flag set, each PLL is read up to four times in all, and reads after the first
        // happen only while its lock word is nonzero.
        for (int repeat = 0; repeat < 3; ++repeat) {
            for (int i = 0; i < 2; ++i) {
                il->If(*lockdet[i] != 0);
                readLock(i);
                il->EndIf();
            }
        }
    }
    return il;
}

PILFunc MedusanAnalogSynthModule::Func_TunePLL_CalibrationOverrideScheme_TryAllCaps()
{
    RAISE_XEXCEPTION(1, FUNCTION_NOT_IMPLEMENTED, 0, "Func_TunePLL_CalibrationOverrideScheme_TryAllCaps");
}

PILFunc MedusanAnalogSynthModule::Func_TunePLL_CalibrationOverrideScheme_PlusMinusOne()
{
    RAISE_XEXCEPTION(1, FUNCTION_NOT_IMPLEMENTED, 0, "Func_TunePLL_CalibrationOverrideScheme_PlusMinusOne");
}

PILFunc MedusanAnalogSynthModule::IsLocked(ILParamShort&)
{
    RAISE_XEXCEPTION(1, NOT_IMPLEMENTED, 0, "");
}

PILFunc MedusanAnalogSynthModule::SetDC_I(int value, int lineup)
{
    PILFunc il = NewIl("SetDC_I(int, int)");
    // Lineup 0 writes the TX_IQbal1 register and lineup 1 writes TX_IQbal2.
    WriteDc(*il, {Regs::Config::TX_IQbal1_DC_I::kAddress, Regs::Config::TX_IQbal2_DC_I::kAddress}, value, lineup);
    return il;
}

PILFunc MedusanAnalogSynthModule::SetDC_Q(int value, int lineup)
{
    PILFunc il = NewIl("SetDC_Q(int, int)");
    WriteDc(*il, {Regs::Config::TX_IQbal1_DC_Q::kAddress, Regs::Config::TX_IQbal2_DC_Q::kAddress}, value, lineup);
    return il;
}

PILFunc MedusanAnalogSynthModule::SetDCIandDCQregisters(double loFrequencyGHz)
{
    PILFunc il = NewIl("SetDCIandDCQregisters(double)");
    double c[4] = {0, 0, 0, 0};
    // The key is whole thousandths of the value, so 77.012 becomes 77012. An LO with no entry
    // writes 0 to all four registers.
    const auto found = dcTable.find(static_cast<int>(std::lround(loFrequencyGHz * 1000.0)));
    if (found != dcTable.end())
        std::tie(c[0], c[1], c[2], c[3]) = found->second;
    il->Add(SetDC_I(DcRegisterValue(c[0]), 0));
    il->Add(SetDC_Q(DcRegisterValue(c[1]), 0));
    il->Add(SetDC_I(DcRegisterValue(c[2]), 1));
    il->Add(SetDC_Q(DcRegisterValue(c[3]), 1));
    return il;
}

int MedusanAnalogSynthModule::DcRegisterValue(double value)
{
    // Scales a coefficient to the register: 0.25 gives 8192 and -0.5 gives -16384.
    return TruncToInt(32768 * value);
}

PILFunc MedusanAnalogSynthModule::SetIqValues(double pll0FrequencyMHz)
{
    PILFunc il = NewIl("SetIqValues(double)");
    // Whole MHz: 8.001 GHz in MHz is 8000.999999999999.
    const SubbandImageCalibrationData& k = imageTable[std::round(pll0FrequencyMHz)];
    // Lineup 1's coefficients go to 0x204x and lineup 2's to 0x205x, six coefficients each.
    const std::pair<uint16_t, double> writes[] = {
        {0x2041, k.kI0_1}, {0x2040, k.kIm_1}, {0x2042, k.kIp_1}, {0x2044, k.kQ0_1}, {0x2043, k.kQm_1}, {0x2045, k.kQp_1},
        {0x2051, k.kI0_2}, {0x2050, k.kIm_2}, {0x2052, k.kIp_2}, {0x2054, k.kQ0_2}, {0x2053, k.kQm_2}, {0x2055, k.kQp_2},
    };
    for (const auto& [address, coefficient] : writes) {
        RegisterBase reg(address);
        // Each coefficient is truncated toward zero (37.9 becomes 37) and written to the low 12
        // bits of a whole register.
        RegisterField{12, 0, &reg}.SetValue(TruncToInt(coefficient));
        il->Write(reg);
    }
    return il;
}

void MedusanAnalogSynthModule::SetFreqTable(int loMHz, double value, int column)
{
    // A column outside 0 to 3 is ignored. A new LO key starts with all four values at zero and
    // sets only the given column.
    if (column < 0 || column > 3)
        return;
    auto& entry = dcTable[loMHz];
    switch (column) {
    case 0: std::get<0>(entry) = value; break;
    case 1: std::get<1>(entry) = value; break;
    case 2: std::get<2>(entry) = value; break;
    default: std::get<3>(entry) = value; break;
    }
}

void MedusanAnalogSynthModule::SetFreqTable(std::pair<int, std::tuple<double, double, double, double>> entry)
{
    // Replaces all four columns of the entry, whether or not it already existed.
    dcTable[entry.first] = entry.second;
}

void MedusanAnalogSynthModule::ReadImageCalibrationValuesFromDB(std::string instrumentId)
{
    IqCalibration_TABLE table(Database::GetInstance(), instrumentId);
    const unsigned rows = table.GetRowCount();
    // Rows are addressed from 1 to the row count. When two rows round to the same LO, the later
    // row wins.
    for (unsigned i = 1; i <= rows; ++i) {
        double lo = 0;
        SubbandImageCalibrationData k;
        table.GetRowAt(static_cast<int>(i), &lo, &k.kI0_1, &k.kIm_1, &k.kIp_1, &k.kQ0_1, &k.kQm_1, &k.kQp_1, &k.kI0_2,
                       &k.kIm_2, &k.kIp_2, &k.kQ0_2, &k.kQm_2, &k.kQp_2);
        // The LO is rounded to a whole value to form the key SetIqValues looks up.
        imageTable[std::round(lo)] = k;
    }
}
