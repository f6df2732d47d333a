#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Libraries/Infra/passable_ptr.h"

class Database;
class DbQueryResult;

namespace Korvat::Device {

// The registered devices of one attached schema: UID, Name, Capabilities,
// USB_UIDs and the two lock columns Status and ProcessID. The statements are
// prepared together on first use and kept for the object's life; the row
// cursor and the last lookup are shared by the reader and its locker, so
// one thread at a time.
class VirtualInstruments_TABLE {
public:
    struct LockColumns {
        int32_t status = 0;
        int32_t processId = 0;
    };

    // `db` is not owned. The schema is checked when the texts are built.
    VirtualInstruments_TABLE(Database* db, const std::string& schema);
    ~VirtualInstruments_TABLE();
    VirtualInstruments_TABLE(const VirtualInstruments_TABLE&) = delete;
    VirtualInstruments_TABLE& operator=(const VirtualInstruments_TABLE&) = delete;

    void Create();
    int32_t Count();

    // Stands the cursor on row `row` (from 1), rewinding when it is past it;
    // false when the table ends first.
    bool MoveTo(int32_t row);
    // Column of the cursor's row as text, NULL as "".
    std::string CursorText(int column);
    // Leaves no read open on the database; nothing to do before the first use.
    void ResetCursor();

    // The lock columns of the key's row (NULL reads 0); none without a row.
    std::optional<LockColumns> Lookup(const std::string& uid);
    void UpdateStatus(const std::string& uid, int32_t status, int32_t processId);
    // Writes `next` only while the row still holds `expected`, in one
    // statement, so two processes cannot both take a row they both read as
    // free; true when the row now holds `next`.
    bool UpdateStatusIf(const std::string& uid, LockColumns expected, LockColumns next);

private:
    void PrepareStatements();

    Database* db_;
    std::string createText_;
    std::string countText_;
    std::string selectAllText_;
    std::string lookupText_;
    std::string updateStatusText_;
    std::string updateStatusIfText_;

    bool prepared_ = false;
    passable_ptr<DbQueryResult> selectAll_;
    passable_ptr<DbQueryResult> lookup_;
    passable_ptr<DbQueryResult> updateStatus_;
    passable_ptr<DbQueryResult> updateStatusIf_;
    int32_t cursorRow_ = 0;
};

}  // namespace Korvat::Device
