#include "Core/Algo/Source/XalgoError.h"

#include <array>

namespace Xalgo {

void error(std::string message)
{
    // A few texts are kept so that an error raised while another is still
    // being handled does not overwrite the first one's text.
    static std::array<std::string, 8> texts;
    static std::size_t next = 0;
    std::string& slot = texts[next];
    next = (next + 1) % texts.size();
    slot = std::move(message);
    throw static_cast<const char*>(slot.c_str());
}

}  // namespace Xalgo
