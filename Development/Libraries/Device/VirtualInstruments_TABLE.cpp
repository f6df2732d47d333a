/*
 * Holds the SQL texts for one schema-qualified device table and runs them against a `Database` it
 * does not own. The constructor only builds the texts; the four statements used repeatedly are
 * prepared together on first need and kept, while `Create` and `Count` run their text directly
 * each time. `MoveTo` and `CursorText` share one row cursor over `SELECT *`. `UpdateStatusIf`
 * relies on `Lookup` to read the row back after its guarded write.
 */
#include "Libraries/Device/VirtualInstruments_TABLE.h"

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"

namespace Korvat::Device {

VirtualInstruments_TABLE::VirtualInstruments_TABLE(Database* db, const std::string& schema) : db_(db)
{
    const std::string table = Database::QualifiedTable(schema, "VirtualInstruments_TABLE");
    createText_ = "CREATE TABLE IF NOT EXISTS " + table +
                  " (UID TEXT, Name TEXT, Capabilities TEXT, USB_UIDs TEXT, Status NUMERIC, ProcessID NUMERIC, "
                  "PRIMARY KEY (UID))";
    countText_ = "SELECT COUNT(*) FROM " + table;
    selectAllText_ = "SELECT * FROM " + table;
    lookupText_ = "SELECT * FROM " + table + " WHERE UID = @k0";
    updateStatusText_ = "UPDATE " + table + " SET status = @c0, processId = @c1 WHERE UID = @k0";
    // A NULL lock column reads as 0, so it compares as 0 here too.
    updateStatusIfText_ = "UPDATE " + table +
                          " SET status = @c0, processId = @c1 WHERE UID = @k0"
                          " AND IFNULL(Status, 0) = @e0 AND IFNULL(ProcessID, 0) = @e1";
}

VirtualInstruments_TABLE::~VirtualInstruments_TABLE() = default;

void VirtualInstruments_TABLE::PrepareStatements()
{
    // All four statements are prepared in one pass, so this flag alone says whether any of them
    // exists.
    if (prepared_)
        return;
    selectAll_ = db_->Prepare(selectAllText_);
    lookup_ = db_->Prepare(lookupText_);
    updateStatus_ = db_->Prepare(updateStatusText_);
    updateStatusIf_ = db_->Prepare(updateStatusIfText_);
    prepared_ = true;
}

void VirtualInstruments_TABLE::Create()
{
    db_->ExecuteNonQuery(createText_);
}

int32_t VirtualInstruments_TABLE::Count()
{
    passable_ptr<DbQueryResult> count = db_->ExecuteQuery(countText_);
    const auto n = static_cast<int32_t>(count->Column(0)->AsUInt());
    count->Reset();
    return n;
}

bool VirtualInstruments_TABLE::MoveTo(int32_t row)
{
    PrepareStatements();
    // Executing puts the cursor on row 1, so a request behind the cursor costs a full re-read:
    // from row 5, `MoveTo(3)` re-executes and then steps twice.
    if (selectAll_->EndOfTable() || row < cursorRow_) {
        selectAll_->SetParameters();
        selectAll_->Execute();
        cursorRow_ = 1;
    }
    while (cursorRow_ < row && !selectAll_->EndOfTable()) {
        selectAll_->NextRow();
        ++cursorRow_;
    }
    // Rows deleted since they were counted: stop rather than read no row.
    return !selectAll_->EndOfTable();
}

std::string VirtualInstruments_TABLE::CursorText(int column)
{
    // Valid only after `MoveTo` returned true; it reads whichever row the shared cursor stands on.
    return selectAll_->Column(column)->AsString();
}

void VirtualInstruments_TABLE::ResetCursor()
{
    // Before preparation `selectAll_` holds no statement, so there is nothing to reset.
    if (prepared_)
        selectAll_->Reset();
}

std::optional<VirtualInstruments_TABLE::LockColumns> VirtualInstruments_TABLE::Lookup(const std::string& uid)
{
    PrepareStatements();
    lookup_->SetParameters();
    lookup_->SetParameter(1, uid);
    lookup_->Execute();
    std::optional<LockColumns> columns;
    // Columns are counted from 0 in the `CREATE` order, so 4 and 5 are `Status` and `ProcessID`.
    if (!lookup_->EndOfTable())
        columns = LockColumns{lookup_->Column(4)->AsInt(), lookup_->Column(5)->AsInt()};
    // Resetting here leaves no read open, and `UpdateStatusIf` depends on that when it calls this
    // method right after its update.
    lookup_->Reset();
    return columns;
}

void VirtualInstruments_TABLE::UpdateStatus(const std::string& uid, int32_t status, int32_t processId)
{
    PrepareStatements();
    updateStatus_->SetParameters();
    // Positions follow the order of the placeholders in the text: `@c0`, `@c1`, then the key
    // `@k0`.
    updateStatus_->SetParameter(1, status);
    updateStatus_->SetParameter(2, processId);
    updateStatus_->SetParameter(3, uid);
    updateStatus_->Execute();
    updateStatus_->Reset();
}

bool VirtualInstruments_TABLE::UpdateStatusIf(const std::string& uid, LockColumns expected, LockColumns next)
{
    PrepareStatements();
    updateStatusIf_->SetParameters();
    updateStatusIf_->SetParameter(1, next.status);
    updateStatusIf_->SetParameter(2, next.processId);
    updateStatusIf_->SetParameter(3, uid);
    updateStatusIf_->SetParameter(4, expected.status);
    updateStatusIf_->SetParameter(5, expected.processId);
    updateStatusIf_->Execute();
    updateStatusIf_->Reset();
    // Success is judged by reading the row back, not by a count of changed rows, so this is also
    // true when the row already held `next`.
    const std::optional<LockColumns> now = Lookup(uid);
    return now && now->status == next.status && now->processId == next.processId;
}

}  // namespace Korvat::Device
