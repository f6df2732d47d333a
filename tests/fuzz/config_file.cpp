// Fuzzes the configuration file as Senvaro_Initialize reads it: the tree is
// parsed from a path (INI when the INI reader takes it, else JSON), then every
// key the library reads, and every node the file holds, is read through the
// configuration reader as text, int, bool and double, and the logger is chosen
// from it. Seeds are INI and JSON files written by PropertyTree::Serialize
// (fuzz_seed_writer).
//
// A refusal is the tree's own error (boost::property_tree::ptree_error) from
// the parser, or an unknown "Log.minimumSeverity" from the logger factory;
// anything else that escapes, and every sanitizer report, is a finding.

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "FuzzInput.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/LoggerFactory.h"
#include "Libraries/LibraryServices/PropertyTreeConfig.h"

namespace {

using Korvat::LibraryServices::PropertyTreeConfig;

void ReadEveryType(const PropertyTreeConfig& config, const std::string& key)
{
    volatile std::size_t length = config.getValue(key, std::string("default")).size();
    volatile int number = config.getValue(key, 7);
    volatile bool flag = config.getValue(key, true);
    volatile double real = config.getValue(key, 0.5);
    (void)length, (void)number, (void)flag, (void)real;
}

void ReadNodes(const PropertyTreeConfig& config, const boost::property_tree::ptree& node, const std::string& path,
               int depth)
{
    if (depth > 32)
        return;
    for (const auto& [key, child] : node) {
        const std::string childPath = path.empty() ? key : path + "." + key;
        ReadEveryType(config, childPath);
        ReadNodes(config, child, childPath, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::MemFile file(data, size);
    if (file.Path().empty())
        return 0;
    Korvat::Infra::PropertyTree tree;
    try {
        tree.Parse(file.Path());
    } catch (const boost::property_tree::ptree_error&) {
        // Parse leaves the tree empty on failure: check it does.
        if (!tree.Tree().empty() || !tree.Tree().data().empty())
            __builtin_trap();
        return 0;
    }
    const PropertyTreeConfig config(tree);
    for (const char* key : {"Setting.path", "DevMode.password", "Log.enable", "Log.devLogEnable", "Log.folder",
                            "Log.minimumSeverity", "Log.DEFAULT_fileSize_KB", "Log.DEFAULT_queueSize"})
        ReadEveryType(config, key);
    ReadNodes(config, tree.Tree(), std::string(), 0);

    // The operational log would make files in a folder the input names; the
    // choice of logger and its severity are what the file decides otherwise.
    if (!config.getValue("Log.enable", false)) {
        try {
            auto logger = Korvat::LibraryServices::CreateLogger(config);
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
