#pragma once

#include <memory>

#include "Libraries/Infra/Export.h"

namespace Korvat {
class IIdGenerator;
}

namespace Korvat::Interface {

class IConfig;
class ILogger;
class IErrorAccessor;
class IDataAccessor;

// The shared services every component receives by reference. Members are
// declared so that destruction releases dataAccessor first and config last.
struct SENVARO_EXPORT Services {
    std::shared_ptr<IConfig> config;
    std::shared_ptr<ILogger> logger;
    std::shared_ptr<IIdGenerator> idGenerator;
    std::shared_ptr<IErrorAccessor> errorAccessor;
    std::shared_ptr<IDataAccessor> dataAccessor;
};

}  // namespace Korvat::Interface
