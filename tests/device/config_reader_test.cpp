/*
 * Tests the two device config readers. The database reader takes vendor/product filters from the
 * VIDPIDList general parameter and device records from VirtualInstruments_TABLE in the global
 * database. The descriptor reader gives one filter carrying a host handle and a path, and no
 * records. The fixture builds the settings folder first. Open must run before a
 * DbDeviceConfigReader is made, and the destructor shuts the Database singleton so that tests do
 * not share it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/FdDeviceConfigReader.h"
#include "Libraries/LibraryServices/NotImplementedError.h"
#include "Libraries/ProjectUtils/XException.h"
#include "dbfixtures/DbFixtures.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "support/TempDir.h"

using Korvat::Device::BoardsFilter;
using Korvat::Device::DbDeviceConfigReader;
using Korvat::Device::DeviceRecord;
using Korvat::Device::FdDeviceConfigReader;
using testing::HasSubstr;

namespace {

using IdPairs = std::vector<std::pair<uint32_t, uint32_t>>;

// A settings folder whose global database holds the general parameters and,
// unless told otherwise, no VirtualInstruments_TABLE.
class ConfigReaderTest : public testing::Test {
protected:
    // GeneralParametersTable starts with only an unrelated key, so VIDPIDList exists only after
    // SetVidPid.
    ConfigReaderTest()
    {
        DbFixtures::MakeGlobals(folder);
        DbFixtures::ExecSql(globals, "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                                     "INSERT INTO GeneralParametersTable VALUES('Other', '1');");
    }
    ~ConfigReaderTest() override { Database::GetInstance()->Fini(); }

    void Open() { Database::GetInstance()->Init_(folder); }

    // Deletes any earlier VIDPIDList row first, so each case leaves exactly one. value is spliced
    // into the SQL as it is, so it must hold no quote.
    void SetVidPid(const std::string& value)
    {
        DbFixtures::ExecSql(globals, "DELETE FROM GeneralParametersTable WHERE ParamKey = 'VIDPIDList';"
                                     "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '" +
                                         value + "');");
    }

    // Reduces filters to vendor/product pairs and checks that none carries a handle or a path.
    // Only the descriptor reader sets those.
    static IdPairs Ids(const std::vector<BoardsFilter>& filters)
    {
        IdPairs ids;
        for (const BoardsFilter& f : filters) {
            EXPECT_FALSE(f.fd || f.path);
            ids.emplace_back(f.vendorId, f.productId);
        }
        return ids;
    }

    TestSupport::TempDir dir;
    std::string folder = dir.file("DB");
    std::string globals = folder + "/globals.db";
    RecordingTest::TestServices services;
};

// Writes one line per record as uid|name|capabilities|T-or-dash, followed by each board UID in
// brackets. An empty UID entry prints [], while an empty list prints nothing.
std::string Dump(const std::vector<DeviceRecord>& records)
{
    std::string text;
    for (const DeviceRecord& r : records) {
        text += r.uid + "|" + r.name + "|" + r.capabilities + "|" + (r.isTemplate ? "T" : "-");
        for (const std::string& u : r.usbUids) text += "[" + u + "]";
        text += "\n";
    }
    return text;
}

}  // namespace

TEST_F(ConfigReaderTest, FiltersAreHexPairsAndIncompleteEntriesAreSkipped)
{
    struct Case {
        const char* value;
        IdPairs want;
    };
    // Traced through the cases: hex is read in either case and with an optional 0x; FFFFF still
    // comes out as 0xffff; a third field is ignored; empty entries are skipped but duplicates
    // kept; an entry missing either side or holding a blank is dropped; an unreadable vendor reads
    // as 0 but the entry is kept.
    const Case cases[] = {
        {"12ab:34CD;0x1:FFFFF", {{0x12ab, 0x34cd}, {0x1, 0xffff}}},
        {"", {}},
        {"1:2;", {{1, 2}}},
        {"1:2:3", {{1, 2}}},
        {"1:2;;1:2", {{1, 2}, {1, 2}}},
        {"5;:6;7:;8: ;9:a", {{9, 0xa}}},
        {"zz:1", {{0, 1}}},
    };
    // One reader serves every case, so the filter must be read from the table anew on each call
    // rather than held from construction.
    Open();
    DbDeviceConfigReader reader(services.services);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetVidPid(c.value);
        EXPECT_EQ(Ids(reader.GetDevicesFilter()), c.want);
    }
}

// A missing key is an error rather than an empty filter list, and the test pins the error's exact
// code.
TEST_F(ConfigReaderTest, MissingVidPidKeyRaisesTheMissingKeyError)
{
    Open();
    DbDeviceConfigReader reader(services.services);
    try {
        reader.GetDevicesFilter();
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x3000F);
    }
}

TEST_F(ConfigReaderTest, ConstructionCreatesTheEmptyTable)
{
    Open();
    // Making the reader creates VirtualInstruments_TABLE when it is absent. The two calls below
    // check that repeated reads of the new empty table give nothing.
    DbDeviceConfigReader reader(services.services);
    EXPECT_EQ(DbFixtures::QueryLines(globals, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                              "name = 'VirtualInstruments_TABLE'"),
              "VirtualInstruments_TABLE\n");
    EXPECT_TRUE(reader.GetDeviceRecords().empty());
    EXPECT_TRUE(reader.GetDeviceRecords().empty());
}

TEST_F(ConfigReaderTest, RecordsSplitBoardUidsAndRecogniseTemplates)
{
    // The rows cover a plain device, two template forms, empty and NULL columns, and gaps in the
    // UID list.
    DbFixtures::ExecSql(globals,
                        "CREATE TABLE VirtualInstruments_TABLE (UID TEXT, Name TEXT, Capabilities TEXT, "
                        "USB_UIDs TEXT, Status NUMERIC, ProcessID NUMERIC, PRIMARY KEY (UID));"
                        "INSERT INTO VirtualInstruments_TABLE VALUES"
                        "('d1', 'Dev one', 'cap', 'u1;u2', 3, 0),"
                        "('t1', 'Tmpl', '', 'TEMPLATE:a;b', 3, 0),"
                        "('t2', '', '', 'TEMPLATE:', 3, 0),"
                        "('e', '', '', '', 3, 0),"
                        "('n', NULL, NULL, NULL, NULL, NULL),"
                        "('gaps', '', '', ';x;;', 3, 0);");
    Open();
    DbDeviceConfigReader reader(services.services);
    // 'TEMPLATE:a;b' marks a template and keeps 'a;b' as one entry. A bare 'TEMPLATE:' is not a
    // template and stays a plain UID. NULL columns read as empty strings. ';x;;' splits into four
    // entries with the empties kept.
    const std::string want =
        "d1|Dev one|cap|-[u1][u2]\n"
        "t1|Tmpl||T[a;b]\n"
        "t2|||-[TEMPLATE:]\n"
        "e|||-[]\n"
        "n|||-[]\n"
        "gaps|||-[][x][][]\n";
    EXPECT_EQ(Dump(reader.GetDeviceRecords()), want);
    // The second call rewinds the cursor.
    EXPECT_EQ(Dump(reader.GetDeviceRecords()), want);

    // Rows added or removed between calls are seen: the count is read anew.
    Database::GetInstance()->ExecuteNonQuery(
        "INSERT INTO globals.VirtualInstruments_TABLE VALUES('z', 'Z', '', 'q', 3, 0)");
    EXPECT_EQ(Dump(reader.GetDeviceRecords()), want + "z|Z||-[q]\n");
    // Queries made directly through the singleton name the table under the globals schema.
    Database::GetInstance()->ExecuteNonQuery("DELETE FROM globals.VirtualInstruments_TABLE WHERE UID != 'z'");
    EXPECT_EQ(Dump(reader.GetDeviceRecords()), "z|Z||-[q]\n");
}

TEST_F(ConfigReaderTest, FdReaderHasOneFilterWithTheHostHandleAndNoRecords)
{
    // An fd of -1 comes back in the filter as UINT64_MAX, converted to the unsigned 64-bit type.
    // Vendor and product stay 0.
    FdDeviceConfigReader reader(services.services, Korvat::Interface::DeviceDescriptor{-1, "/dev/bus/usb/001/002"});
    EXPECT_TRUE(reader.GetDeviceRecords().empty());
    auto filters = reader.GetDevicesFilter();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].vendorId, 0u);
    EXPECT_EQ(filters[0].productId, 0u);
    EXPECT_EQ(filters[0].fd.value_or(0), UINT64_MAX);
    EXPECT_EQ(filters[0].path.value_or("none"), std::string("/dev/bus/usb/001/002"));

    // SetFd replaces the descriptor, and the next GetDevicesFilter reflects the new handle and
    // path.
    reader.SetFd(Korvat::Interface::DeviceDescriptor{7, "p"});
    filters = reader.GetDevicesFilter();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].fd.value_or(0), 7u);
    EXPECT_EQ(filters[0].path.value_or("none"), std::string("p"));

    // A reader made without a descriptor still yields one filter, and its fd is present and set to
    // 0.
    FdDeviceConfigReader bare(services.services);
    EXPECT_EQ(bare.GetDevicesFilter().at(0).fd.value_or(1), 0u);
}

TEST_F(ConfigReaderTest, AliasRecordsAreNotProvidedByEitherReader)
{
    Open();
    DbDeviceConfigReader db(services.services);
    FdDeviceConfigReader fd(services.services);
    const Korvat::Device::IDeviceConfigReader* readers[] = {&db, &fd};
    for (const auto* reader : readers) {
        EXPECT_THROW(reader->GetBoardAliasRecords("u1"), Korvat::Interface::NotImplementedError);
    }
    // Each throwing call reports to services once, so the two readers give a count of two.
    EXPECT_EQ(services.ReportedCount(), 2);
    EXPECT_THAT(services.ReportedErrors(), HasSubstr("DbDeviceConfigReader::GetBoardAliasRecords not implemented yet"));
}
