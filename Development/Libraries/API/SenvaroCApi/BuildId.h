#pragma once

namespace SenvaroApi {

// The source revision the library was built from (forty zeros when unknown).
const char* BuildId();

}  // namespace SenvaroApi
