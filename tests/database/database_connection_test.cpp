#include "DatabaseTestBase.h"
