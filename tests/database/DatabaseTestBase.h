#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/ProjectUtils/XException.h"
#include "dbfixtures/DbFixtures.h"
#include "support/TempDir.h"

// A database folder with globals.db and an opened Database. ctest runs each
// case in a process of its own; Fini in TearDown also keeps a whole run of
// the executable in one process sound.
class DatabaseTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = temp.file("DB");
        DbFixtures::MakeGlobals(folder);
        db = Database::GetInstance();
        db->Init_(folder);
    }
    void TearDown() override { Database::GetInstance()->Fini(); }

    std::string Path(const std::string& name) const { return folder + "/" + name + ".db"; }

    TestSupport::TempDir temp;
    std::string folder;
    Database* db = nullptr;
};

// The XException that `action` raises; fails the test when it raises none.
inline XException CatchX(const std::function<void()>& action)
{
    try {
        action();
    } catch (const XException& e) {
        return e;
    }
    ADD_FAILURE() << "no XException raised";
    return XException(0, "", 0, "", 0, "", "", "", 0);
}
