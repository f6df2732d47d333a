/*
 * Test support for the recording tests. TestServices builds library services over a property tree
 * of the given keys and reads back what the error accessor holds, walking it from the newest error
 * to the oldest. OpenDeviceDb writes a globals database and one device database into a temporary
 * folder, then points the process-wide Database at that folder.
 */
#include "recordingsupport/RecordingTestSupport.h"

#include <filesystem>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorAccessor.h"
#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "dbfixtures/DbFixtures.h"

namespace RecordingTest {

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
    // The accessor returns the newest error and sets index; GetPrevError steps back from that
    // index until it returns null.
    const Korvat::Interface::Error* error = services.errorAccessor->GetLastError(boost::none, index);
    while (error) {
        // Each older message is prepended, so the joined text runs oldest first.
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
    // The database files must exist before Init_ opens the folder; the namespace is allowed
    // unsigned afterwards, on the opened instance.
    Database::GetInstance()->Init_(dbFolder);
    Database::GetInstance()->AllowUnsignedNamespace(name);
}

}  // namespace RecordingTest
