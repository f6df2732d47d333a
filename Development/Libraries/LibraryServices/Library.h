#pragma once

#include <memory>
#include <string>

#include "Libraries/Infra/Export.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/LibraryServices/Version.h"

namespace Korvat::Infra {
class PropertyTree;
}

namespace Korvat::Interface {

class ILibrary {
public:
    virtual ~ILibrary() {}
    virtual void Initialize(const Version& requested) = 0;
    virtual void Cleanup() = 0;
    virtual void SetVersion(const Version& current, const Version& minimal) = 0;
    virtual void GetVersion(Version& current, Version& minimal) = 0;
    virtual Services& GetServices() = 0;
};

}  // namespace Korvat::Interface

namespace Korvat::LibraryServices {

class SENVARO_EXPORT LibraryError : public Korvat::Interface::Error {
public:
    using Error::Error;
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

// The process-wide services: configuration reader, logger, id generator, error
// accessor and data accessor, built from one configuration tree.
class SENVARO_EXPORT Library : public Korvat::Interface::ILibrary {
public:
    Library();                                            // reads ".config"
    explicit Library(std::string path);                   // reads the file at path
    explicit Library(const Korvat::Infra::PropertyTree& tree);
    ~Library() override;

    void Initialize(const Korvat::Interface::Version& requested) override;
    void Cleanup() override;
    void SetVersion(const Korvat::Interface::Version& current,
                    const Korvat::Interface::Version& minimal) override;
    void GetVersion(Korvat::Interface::Version& current, Korvat::Interface::Version& minimal) override;
    Korvat::Interface::Services& GetServices() override { return services_; }

    // The settings folder a configuration names, read as the services read
    // it but without starting them (they log into that folder). Throws
    // LibraryError when it names none.
    static std::string SettingFolder(const Korvat::Infra::PropertyTree& tree);

    std::shared_ptr<Korvat::Interface::ILogger> CreateLogger();
    bool ShouldEnableDevMode();
    std::string GetPasswordFromSharedMemory();

private:
    void ReadConfig(const Korvat::Infra::PropertyTree& tree);

    bool hasCurrentVersion_ = false;
    Korvat::Interface::Version currentVersion_;
    bool hasMinimalVersion_ = false;
    Korvat::Interface::Version minimalVersion_;
    Korvat::Interface::Services services_;
};

class DataAccessor : public Korvat::Interface::IDataAccessor {
public:
    // Opens the process database on settingFolder/DB. The last accessor
    // destroyed closes it, so the next one starts over on its own folder.
    explicit DataAccessor(std::string settingFolder);
    ~DataAccessor() override;
    DataAccessor(const DataAccessor&) = delete;
    DataAccessor& operator=(const DataAccessor&) = delete;

    std::string GetSettingFolder() const override { return settingFolder_; }
    std::string GetDbFolder() const override { return dbFolder_; }
    void AttachDeviceDb(const std::string& name) override;

private:
    std::string settingFolder_;
    std::string dbFolder_;
};

}  // namespace Korvat::LibraryServices
