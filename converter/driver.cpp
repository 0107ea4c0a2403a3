#include "driver.h"

namespace tolvane {

int runConverter(int, char**) { return 0; }

}  // namespace tolvane
