// Tuning the analog synthesizer over 201 distinct LOs (each tune looks up its
// plan row, both PLLs' VCO rows and both loop bandwidths: five exact-match
// lookups) against the same five lookups per LO through raw prepared sqlite3
// statements on the same database file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "modules/ChipRig.h"
#include "support/RatioMain.h"

namespace {

constexpr int kLoCount = 201;

// LO i at 60 + i / 10 GHz; PLL 0 at a quarter of it, PLL 1 at a third, both
// on whole MHz; three VCOs and capacitors.
double Lo(int i)
{
    return 60.0 + i / 10.0;
}
double Pll(int i, int pll)
{
    return std::round(Lo(i) * 1000.0 / (pll == 0 ? 4 : 3)) / 1000.0;
}

DbFixtures::ChipTables Plan()
{
    DbFixtures::ChipTables t = DbFixtures::DefaultChipTables();
    t.logen.clear();
    t.pll.clear();
    t.lbw.clear();
    for (int i = 0; i < kLoCount; ++i) {
        t.logen.push_back({Lo(i), double(1 + i % 4), Pll(i, 0), 1, Pll(i, 1), 1});
        for (int pll = 0; pll < 2; ++pll)
            t.pll.push_back({double(pll), Pll(i, pll), double(1 + i % 3), double(1 + i % 5), double(i % 4)});
    }
    for (int vco = 1; vco <= 3; ++vco)
        for (int cap = 1; cap <= 5; ++cap)
            t.lbw.push_back({double(vco), double(cap), double(10 * vco + cap)});
    return t;
}

struct Rig {
    Rig()
    {
        rig.rows.modules.push_back(
            ChipTest::ModuleRow("M0_synth", "MedusanAnalogSynthModule", "RFSource=0;SynthMode=0"));
        rig.boards = {Plan()};
        rig.Build();
    }
    ChipTest::ChipRig rig;
};

void BM_SetLoFrequency(benchmark::State& state)
{
    Rig r;
    auto& synth = r.rig.Module<MedusanAnalogSynthModule>("M0_synth");
    bool above = false;
    for (auto _ : state)
        for (int i = 0; i < kLoCount; ++i)
            benchmark::DoNotOptimize(synth.SetLoFrequency(Lo(i) * 1000.0, &above, false));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLoCount);
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // One exact-match row: the keys bound, the columns read, the statement reset.
    template <std::size_t N>
    std::array<double, N> Row(double k1, double k2 = NAN)
    {
        sqlite3_bind_double(stmt_, 1, k1);
        if (!std::isnan(k2))
            sqlite3_bind_double(stmt_, 2, k2);
        if (sqlite3_step(stmt_) != SQLITE_ROW)
            throw std::runtime_error("no row");
        std::array<double, N> row{};
        for (std::size_t c = 0; c < N; ++c)
            row[c] = sqlite3_column_double(stmt_, static_cast<int>(c));
        sqlite3_reset(stmt_);
        return row;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

void BM_RawLookups(benchmark::State& state)
{
    Rig r;
    sqlite3* db = nullptr;
    sqlite3_open_v2((r.rig.Folder() + "/Chip.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    {
        Statement logen(db, "SELECT * FROM Chip_LOGEN_TABLE WHERE loFrequency_GHz = ?1");
        Statement pll(db, "SELECT * FROM Chip_PLL_TABLE WHERE pll = ?1 AND vcoFrequency_GHz = ?2");
        Statement lbw(db, "SELECT * FROM Chip_Lbw_TABLE WHERE vcoSelect = ?1 AND capacitor = ?2");
        for (auto _ : state) {
            for (int i = 0; i < kLoCount; ++i) {
                const auto plan = logen.Row<6>(std::ceil(Lo(i) * 1000.0 - 0.5) / 1000.0);
                for (int p = 0; p < 2; ++p) {
                    const auto vco = pll.Row<5>(p, plan[p == 0 ? 2 : 4]);
                    benchmark::DoNotOptimize(lbw.Row<3>(vco[2], vco[3]));
                }
            }
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLoCount);
}

}  // namespace

BENCHMARK(BM_SetLoFrequency)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLookups)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "BM_SetLoFrequency", "BM_RawLookups",
                                          "SetLoFrequency over 201 LOs / its lookups through raw sqlite3");
}
