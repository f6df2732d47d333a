// Listing files: one human-readable text file per compiled page.
#include <fstream>
#include <sstream>

#include "Libraries/sequencer_compiler/SeqCompiler.h"

namespace {
// Lowercase hex with no "0x" and no padding, e.g. 255 gives "ff"; callers add "0x" where the
// listing wants it.
std::string Hex(uint64_t v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

// Appends one "name :value" line for every table entry whose type equals kind, in the order
// Entries() yields them; no match adds nothing.
void KindLines(std::string& text, const SeqLabelTable& labels, uint32_t kind)
{
    for (const auto& [name, entry] : labels.Entries()) {
        if (entry.type == kind)
            text += name + "\t\t\t:" + Hex(entry.value) + "\n";
    }
}
}  // namespace

// The page's text is built in this order: each object's own Dump in page order, parameter labels,
// kind-3 labels, the balance lines and then the functions.
std::string SeqCompiler::ListPage(SeqPage& page, uint32_t pageNumber)
{
    std::string text = "Object list page " + std::to_string(pageNumber) + "\n";
    for (ISeqOcpode* op : page.opcodes)
        text += op->Dump(page.labels);
    text += "\n";

    text += "Parameters section:\n------------------\n";
    KindLines(text, page.labels, LABEL_KIND_PARAM);
    text += "\n";

    // The labels part lists entries of kind 3 only, as the listing always has.
    text += "Labels section:\n------------------\n";
    KindLines(text, page.labels, LABEL_KIND_3);
    text += "\n";

    text += "Balance section: total = original + added\n-----------------------------------------\n";
    // Each balancing section k reports the value of the label kBalanceWaitPrefix+k as its added
    // part; e.g. original 10 and added 6 print "…k: 16 = 10 + 6".
    for (std::size_t k = 0; k < page.sectionWeights.size(); ++k) {
        const uint32_t original = page.sectionWeights[k];
        const uint32_t added = page.labels.GetLabelValue(kBalanceWaitPrefix + std::to_string(k));
        text += kBalanceWaitPrefix + std::to_string(k) + ": " + std::to_string(original + added) + " = " +
                std::to_string(original) + " + " + std::to_string(added) + "\n";
    }
    KindLines(text, page.labels, LABEL_KIND_3);
    text += "\n";

    text += "Functions:\n----------\n";
    // Names from functionNames come first and the function list's tags follow; nothing removes
    // duplicates, so a name in both lists prints twice.
    std::vector<std::string> names = page.functionNames;
    for (const std::string& tag : page.functions.GetFuncList())
        names.push_back(tag);
    for (const std::string& name : names) {
        const ILabelType* entry = page.labels.Find(name);
        const auto size = page.functions.Sizes().find(name);
        const auto weight = page.functions.Cycles().find(name);
        // A name with no label, size or cycle entry prints 0 for that field instead of failing.
        text += "0x" + Hex(entry != nullptr ? entry->value : 0) + " (size:" +
                std::to_string(size == page.functions.Sizes().end() ? 0 : size->second) + ", weight:" +
                std::to_string(weight == page.functions.Cycles().end() ? 0 : weight->second) + ")" + "\t\t:" +
                name + "\n";
    }
    return text;
}

void SeqCompiler::GenerateListFile(const std::string& name, const std::string& folder)
{
    // Pages are numbered from 1, so the files are folder/name_P1.txt, name_P2.txt and so on, and
    // std::ios::trunc replaces older listings.
    uint32_t n = 1;
    for (const auto& page : pages) {
        // Formatted whole before the file is opened: a page whose listing
        // fails writes no partial file.
        const std::string text = ListPage(*page, n);
        std::ofstream out(folder + "/" + name + "_P" + std::to_string(n) + ".txt", std::ios::trunc);
        // A file that cannot be opened is skipped without an error, yet n still advances, so later
        // pages keep their numbers.
        if (out)
            out << text;
        ++n;
    }
}
