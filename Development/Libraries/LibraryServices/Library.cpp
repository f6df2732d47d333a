/*
 * Builds the library's shared services from a parsed configuration and holds the version
 * handshake. Each constructor parses a config file or takes a tree. ReadConfig then initialises Qt
 * and creates the config reader, developer mode, the logger, the id generator, the error accessor
 * and the data accessor in that order, dropping the services made so far if any step throws.
 * SetVersion must succeed before Initialize or GetVersion. DataAccessor objects share one
 * process-wide database, which is finished when the last of them is destroyed.
 */
#include "Libraries/LibraryServices/Library.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/Infra/TimeUtils.h"
#include "Libraries/LibraryServices/BuildStamp.h"
#include "Libraries/LibraryServices/ErrorAccessor.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/IdGenerator.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/IpcSharedMemoryDictionary.h"
#include "Libraries/LibraryServices/LoggerFactory.h"
#include "Libraries/LibraryServices/PasswordValidator.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"
#include "Libraries/LibraryServices/QtCoreThread.h"

// The digest of the developer password; a product build sets its own.
#ifndef SENVARO_DEVMODE_DIGEST
#error "SENVARO_DEVMODE_DIGEST must be defined by the build"
#endif

namespace Korvat::LibraryServices {

using Korvat::Interface::ErrorSrcInfo;
using Korvat::Interface::LogSeverity;
using Korvat::Interface::Version;

namespace {

constexpr const char* kSourceFile = "Development/Libraries/LibraryServices/Library";
// Name of the shared-memory entry that is read for a developer password.
constexpr const char* kDevPasswordEntry = "jbmoxy_xlxktt_nfemst";
// The error accessor keeps this many errors, then one marker entry.
constexpr int kMaxReportedErrors = 1000;

// Throws a LibraryError stamped with this thread and the current time; function and line come from
// the caller.
[[noreturn]] void Fail(const char* function, int line, const std::string& text)
{
    throw LibraryError(ErrorSrcInfo(kSourceFile, function, line, Korvat::Infra::TimeUtils::Now(),
                                    std::this_thread::get_id()),
                       text);
}

// A parse failure becomes a LibraryError whose text is the prefix followed by the parser's
// message.
Korvat::Infra::PropertyTree ParseConfigFile(const std::string& path, const std::string& prefix)
{
    Korvat::Infra::PropertyTree tree;
    try {
        tree.Parse(path);
    } catch (const std::exception& e) {
        Fail("Library", __LINE__, prefix + e.what());
    }
    return tree;
}

std::string SettingFolderOf(const Korvat::Interface::IConfig& config)
{
    // A missing key and an empty value are treated alike: both throw.
    std::string folder = config.getValue("Setting.path", std::string());
    if (folder.empty())
        Fail("ReadConfig", __LINE__, "Missing database path");
    return folder;
}

}  // namespace

// Copies as LibraryError itself, so the copy's dynamic type matches, as the error accessor's clone
// check requires.
std::unique_ptr<Korvat::Interface::Error> LibraryError::Clone() const
{
    return std::make_unique<LibraryError>(*this);
}

Library::Library() : Library(ParseConfigFile(".config", "Error parsing config file .config: ")) {}

Library::Library(std::string path)
    : Library(ParseConfigFile(path, "Error parsing config file " + path + ": "))
{
}

Library::Library(const Korvat::Infra::PropertyTree& tree)
{
    ReadConfig(tree);
}

Library::~Library() = default;

void Library::ReadConfig(const Korvat::Infra::PropertyTree& tree)
{
    // A failure part-way releases what was made, last made first.
    try {
        if (!InitializeQt())
            Fail("ReadConfig", __LINE__, "Failed to initialize Qt");

        // The config must exist first: dev mode, the logger and the setting folder all read from
        // it.
        services_.config = std::make_shared<PropertyTreeConfig>(tree);
        // Dev mode is settled here, before the logger or any later service reads the config.
        if (ShouldEnableDevMode())
            services_.config->enableDevMode();

        services_.logger = CreateLogger();
        KORVAT_LOG(services_.logger, LogSeverity::INFO,
                   std::string("Program compilation date&time: ") + CompilationDateTime());

        services_.idGenerator = std::make_shared<IdGenerator>();
        // The accessor keeps its own copy of services_ as it stands now, so the logger must
        // already be set; the accessor itself and the data accessor are absent from that copy.
        services_.errorAccessor = std::make_shared<ErrorAccessor>(kMaxReportedErrors, services_);

        // This is the last step and the only one that opens the database, so a database failure
        // undoes every service above.
        services_.dataAccessor = std::make_shared<DataAccessor>(SettingFolderOf(*services_.config));
    } catch (...) {
        services_.dataAccessor.reset();
        services_.errorAccessor.reset();
        services_.idGenerator.reset();
        services_.logger.reset();
        services_.config.reset();
        throw;
    }
}

std::string Library::SettingFolder(const Korvat::Infra::PropertyTree& tree)
{
    return SettingFolderOf(PropertyTreeConfig(tree));
}

std::shared_ptr<Korvat::Interface::ILogger> Library::CreateLogger()
{
    return Korvat::LibraryServices::CreateLogger(*services_.config);
}

bool Library::ShouldEnableDevMode()
{
    // The configured password is tried first; the shared-memory entry is read only when that one
    // fails validation.
    const std::string configured = services_.config->getValue("DevMode.password", std::string());
    if (Korvat::PswValidation::PasswordValidator(configured, SENVARO_DEVMODE_DIGEST).isValid())
        return true;
    const std::string shared = GetPasswordFromSharedMemory();
    if (shared.empty())
        return false;
    return Korvat::PswValidation::PasswordValidator(shared, SENVARO_DEVMODE_DIGEST).isValid();
}

std::string Library::GetPasswordFromSharedMemory()
{
    // Any trouble with the entry (missing, empty, foreign, removed meanwhile)
    // means no password: another local user must not be able to block every
    // initialisation by planting a broken entry.
    try {
        Korvat::Ipc::IpcSharedMemoryDictionary dictionary;
        if (dictionary.isExists(kDevPasswordEntry))
            return dictionary.getData(kDevPasswordEntry);
    } catch (const std::exception&) {
    }
    return std::string();
}

void Library::SetVersion(const Version& current, const Version& minimal)
{
    KORVAT_LOG(services_.logger, LogSeverity::INFO, "Current version: " + current.to_string());
    KORVAT_LOG(services_.logger, LogSeverity::INFO,
               "Minimal compatible version version: " + minimal.to_string());
    // Nothing is stored on failure, so an earlier successful SetVersion stays in effect.
    if (!VerifyVersionCompatibility(minimal, current))
        Fail("SetVersion", __LINE__,
             "Incompatible versions: requested: " + current.to_string() + " minimal: " + minimal.to_string());
    currentVersion_ = current;
    minimalVersion_ = minimal;
    // Both flags are set together; Initialize and GetVersion throw until this has succeeded once.
    hasCurrentVersion_ = hasMinimalVersion_ = true;
}

void Library::Initialize(const Version& requested)
{
    KORVAT_LOG(services_.logger, LogSeverity::INFO, "Requested version: " + requested.to_string());
    if (!hasCurrentVersion_ || !hasMinimalVersion_)
        Fail("Initialize", __LINE__, "Version has not been assigned");
    // The requested version is checked against the stored minimal version, not the current one.
    if (!VerifyVersionCompatibility(minimalVersion_, requested))
        Fail("Initialize", __LINE__,
             "Incompatible versions: requested: " + requested.to_string() +
                 " minimal: " + minimalVersion_.to_string());
}

void Library::GetVersion(Version& current, Version& minimal)
{
    if (!hasCurrentVersion_ || !hasMinimalVersion_)
        Fail("GetVersion", __LINE__, "Version has not been assigned");
    current = currentVersion_;
    minimal = minimalVersion_;
}

void Library::Cleanup() {}

namespace {

// Accessors alive in the process; they share one database connection.
std::mutex& AccessorsMutex()
{
    static std::mutex mutex;
    return mutex;
}
// Counts DataAccessor objects constructed and not yet destroyed; it is read and changed only under
// AccessorsMutex.
int liveAccessors = 0;

}  // namespace

DataAccessor::DataAccessor(std::string settingFolder)
    : settingFolder_(std::move(settingFolder)),
      dbFolder_(Korvat::Infra::FileSystem::join_path(settingFolder_, "DB"))
{
    std::lock_guard<std::mutex> lock(AccessorsMutex());
    try {
        // Init_ runs for every new accessor, even while others are live; its error is replaced by
        // one naming the DB folder.
        Database::GetInstance()->Init_(dbFolder_);
    } catch (...) {
        throw std::runtime_error("Error initializing DB. Make sure DB folder exists. DB Folder" + dbFolder_);
    }
    // Counted only after Init_ succeeds; a throwing constructor runs no destructor, so no Fini is
    // owed.
    ++liveAccessors;
}

DataAccessor::~DataAccessor()
{
    // Left open, the connection would keep this folder's databases (and the
    // unsigned allowances) for a later initialisation on another folder.
    std::lock_guard<std::mutex> lock(AccessorsMutex());
    // Example: with two accessors live, the first destruction gives 1 and keeps the database, and
    // the second gives 0 and calls Fini.
    if (--liveAccessors == 0)
        Database::GetInstance()->Fini();
}

void DataAccessor::AttachDeviceDb(const std::string& name)
{
    Database::GetInstance()->Attach(name);
}

}  // namespace Korvat::LibraryServices
