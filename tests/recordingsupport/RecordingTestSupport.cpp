#include "recorder/RecorderTestSupport.h"

#include <filesystem>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorAccessor.h"
#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "dbfixtures/DbFixtures.h"

namespace RecorderTest {

TestServices::TestServices(const Keys& keys)
{
    Korvat::Infra::PropertyTree tree;
    for (const auto& [key, value] : keys) tree.AddValue(key, value);
    services.config = std::make_shared<Korvat::LibraryServices::PropertyTreeConfig>(tree);
    services.idGenerator = std::make_shared<Korvat::LibraryServices::IdGenerator>();
    services.errorAccessor = std::make_shared<Korvat::LibraryServices::ErrorAccessor>(1000, services);
}

std::string TestServices::ReportedErrors() const
{
    std::string all;
    int32_t index = 0;
    const Korvat::Interface::Error* error = services.errorAccessor->GetLastError(boost::none, index);
    while (error) {
        all = std::string(error->what()) + (all.empty() ? "" : "\n" + all);
        error = services.errorAccessor->GetPrevError(index, boost::none, index);
    }
    return all;
}

int TestServices::ReportedCount() const
{
    int count = 0;
    int32_t index = 0;
    const Korvat::Interface::Error* error = services.errorAccessor->GetLastError(boost::none, index);
    while (error) {
        ++count;
        error = services.errorAccessor->GetPrevError(index, boost::none, index);
    }
    return count;
}

void OpenDeviceDb(const TestSupport::TempDir& dir, const std::string& name, const std::string& sql)
{
    const std::string dbFolder = dir.file("DB");
    std::filesystem::create_directories(dbFolder);
    DbFixtures::MakeGlobals(dbFolder);
    DbFixtures::ExecSql(dbFolder + "/" + name + ".db", sql);
    Database::GetInstance()->Init_(dbFolder);
    Database::GetInstance()->AllowUnsignedNamespace(name);
}

std::string ExampleLimitsSql()
{
    return "CREATE TABLE GeneralParametersTable (ParamKey TEXT PRIMARY KEY, ParamValue TEXT);"
           "INSERT INTO GeneralParametersTable VALUES"
           "('DigitalPllCloclInMhz','1200'),('RBW_Mhz_min','0.001'),('RBW_Mhz_max','1.0'),"
           "('N_averaging_max','64'),('N_window_min','12'),('N_window_max_desired','64'),"
           "('N_window_max_absolute','256'),('m_cicDecimationRatio_max','32'),('m_cicDecimationRatio_min','1'),"
           "('FixedWindow_cicDecimationRatio','8'),('FixedWindow_recording_N_window','24'),"
           "('TPT_per_stream_desired_Mhz','2'),('IF_rolloff','0.2'),('IF_tolerance','0.5');";
}

}  // namespace RecorderTest
