#pragma once

#include <string>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"
#include "dbfixtures/DbFixtures.h"
#include "support/TempDir.h"

namespace ModelTest {

// A database folder with globals and the signed instrument database `name`
// holding `rows`, attached verified on the process database.
class SignedModelDb {
public:
    SignedModelDb(const std::string& name, const DbFixtures::ModelRows& rows) : name_(name)
    {
        DbFixtures::MakeGlobals(dir_.str());
        DbFixtures::MakeModelDb(dir_.str(), name, rows);
        DbFixtures::MakeSignedSet(dir_.str(), name);
        Database::GetInstance()->Init_(dir_.str());
        InstrumentDbAuthenticator authenticator(DbFixtures::RootKeys().publicKeyText);
        authenticator.Initialize(dir_.str(), dir_.str());
        Database::GetInstance()->AttachVerified(name, authenticator);
    }
    ~SignedModelDb() { Database::GetInstance()->Fini(); }

    const std::string& name() const { return name_; }

private:
    TestSupport::TempDir dir_;
    std::string name_;
};

}  // namespace ModelTest
