// records_gen <records.table> <output folder>: writes structs.h and structs_*.cpp,
// leaving files whose content is unchanged untouched.

#include <fstream>
#include <iostream>
#include <sstream>

#include "RecordGenerator.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: records_gen <records.table> <output folder>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << "records_gen: cannot read " << argv[1] << '\n';
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        // Parsing and generation both finish before the first file is written, so a table error
        // leaves the output folder untouched.
        const auto files = RecordGenerator::generate(RecordGenerator::parseTable(text.str()));
        for (const auto& [name, content] : files) {
            const std::string path = std::string(argv[2]) + "/" + name;
            std::ifstream old(path, std::ios::binary);
            std::ostringstream current;
            if (old)
                current << old.rdbuf();
            // A file whose content already matches is not rewritten, so it keeps its modification
            // time.
            if (old && current.str() == content)
                continue;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << content;
            // A failed write stops the run at that file; files written before it stay.
            if (!out) {
                std::cerr << "records_gen: cannot write " << path << '\n';
                return 1;
            }
            std::cout << "records_gen: wrote " << path << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "records_gen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
