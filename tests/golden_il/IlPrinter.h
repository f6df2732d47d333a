#pragma once

#include <string>

class ILFunction;

// Golden text of an IL function: its tag, then one command per line with
// every field the compiler reads, then each called function's commands,
// indented, after a "function <tag>" line. A value is hexadecimal, "@name" is an IL
// parameter or label. Names that carry an object address ("name_0x7f...")
// print as "name_@" and the counter of unnamed parameters and of unnamed
// variables ("variable12") as '#', so a
// fixture reads the same in every run; block numbers are not printed.
std::string PrintIl(const ILFunction& function);

// One name as PrintIl writes it.
std::string NormalisedName(const std::string& name);
// A label of compiled pages likewise, the code generator's block labels
// ("label_end12", numbered on through the process) as "label_end#".
std::string NormalisedLabelName(const std::string& name);
