#include "poker/table_state.h"

#include <cstdio>

namespace zantivo {


}  // namespace zantivo
