// Fuzzes the info file of a phasor set as the phasor loader's Start reads
// it: the configuration tree parses "Phasors.json", then the frequency text
// and the antenna-pair text are read from it. Seeds are info files written by
// the phasor saver (fuzz_recording_seed_writer).
//
// A refusal is the tree's own error (boost::property_tree::ptree_error: a
// file neither reader takes, a missing key) or boost::bad_lexical_cast for a
// value that is not a number; anything else that escapes, and every
// sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Korvat::Recording;
    const std::string file = FuzzFiles::Scratch().Write("Phasors.json", data, size);
    Korvat::Infra::PropertyTree info;
    try {
        info.Parse(file);
    } catch (const boost::property_tree::ptree_error&) {
        return 0;
    }
    try {
        ReadFrequenciesString(info.GetValue<std::string>(FREQUENCIES_HZ_KEY));
    } catch (const boost::property_tree::ptree_error&) {
    } catch (const boost::bad_lexical_cast&) {
    }
    try {
        ReadAntennaPairsString(info.GetValue<std::string>(ANTENNA_PAIRS_KEY));
    } catch (const boost::property_tree::ptree_error&) {
    } catch (const boost::bad_lexical_cast&) {
    }
    return 0;
}
